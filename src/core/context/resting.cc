#include "core/context/resting.h"

#include <chrono>
#include <cstdint>

#include "core/util/ui_thread.h"

namespace qor {
namespace {

// By then the hidden window's drawing has been let go of.
constexpr auto kUnseenBeforeRest = std::chrono::minutes(1);

}  // namespace

void rest_once_unseen(Host& host) {
  QOR_ASSERT_UI_THREAD();
  const std::uint64_t timer = ++host.state->rest_timer;
  host.runtime.run_after(kUnseenBeforeRest, [&host, timer] {
    host.ui.post([&host, timer] {
      if (timer == host.state->rest_timer) {
        host.shell.give_back_free_memory();
      }
    });
  });
}

void stop_resting(Host& host) {
  QOR_ASSERT_UI_THREAD();
  ++host.state->rest_timer;
}

}  // namespace qor
