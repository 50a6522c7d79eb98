// Guarded<T>: one shared member behind its own mutex.
//
// The value is reachable only inside with(). If the callback throws, the member is marked
// poisoned: that call and every later one fail with the lock's name ("audio_lock"…) and the value
// keeps whatever state the callback left. Callbacks copy or replace the value and return; they
// never do I/O, post to another thread, call out or take a second guard (checked in debug builds),
// so no lock order is ever needed.
#pragma once

#include <cassert>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "core/util/result.h"

namespace qor {

namespace detail {
inline thread_local int guards_held = 0;
}

template <typename T>
class Guarded {
 public:
  Guarded(std::string lock_name, T value) : name_(std::move(lock_name)), value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <typename F>
  [[nodiscard]] auto with(F&& f) -> Result<std::invoke_result_t<F, T&>> {
    using R = std::invoke_result_t<F, T&>;
    assert(detail::guards_held == 0 && "a second guard taken while one is held");
    std::lock_guard lock(mutex_);
    if (poisoned_) {
      return fail(name_);
    }
    ++detail::guards_held;
    try {
      if constexpr (std::is_void_v<R>) {
        std::forward<F>(f)(value_);
        --detail::guards_held;
        return {};
      } else {
        R result = std::forward<F>(f)(value_);
        --detail::guards_held;
        return result;
      }
    } catch (...) {
      --detail::guards_held;
      poisoned_ = true;
      return fail(name_);
    }
  }

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::mutex mutex_;
  T value_;
  bool poisoned_ = false;
};

}  // namespace qor
