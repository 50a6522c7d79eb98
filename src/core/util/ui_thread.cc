/*
 * Holds the UI thread's id in one atomic so any thread can read it. A default-constructed id means
 * no thread is bound yet, and on_ui_thread then answers true. A violation prints the function's
 * name to stderr and aborts.
 */
#include "core/util/ui_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qor {
namespace {

std::atomic<std::thread::id> ui_thread{};

}  // namespace

void bind_ui_thread() { ui_thread.store(std::this_thread::get_id()); }

bool on_ui_thread() {
  const std::thread::id bound = ui_thread.load();
  return bound == std::thread::id{} || bound == std::this_thread::get_id();
}

void ui_thread_violation(const char* function) {
  std::fprintf(stderr, "%s must run on the UI thread\n", function);
  std::abort();
}

}  // namespace qor
