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
  Rest& rest = host.state->rest;
  const std::uint64_t timer = ++rest.timer;
  host.runtime.run_after(kUnseenBeforeRest, [&host, timer] {
    host.ui.post([&host, timer] {
      Rest& rest = host.state->rest;
      if (timer == rest.timer && !rest.resting) {
        rest.resting = true;
        host.shell.give_back_free_memory();
      }
    });
  });
}

void stop_resting(Host& host) {
  QOR_ASSERT_UI_THREAD();
  Rest& rest = host.state->rest;
  ++rest.timer;
  rest.resting = false;
}

void rest_again(Host& host) {
  QOR_ASSERT_UI_THREAD();
  if (host.state->rest.resting) {
    host.shell.give_back_free_memory();
  }
}

}  // namespace qor
