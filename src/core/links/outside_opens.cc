#include "core/links/outside_opens.h"

#include "core/util/ui_thread.h"

namespace qor {

bool may_open_outside(bool user_gesture, std::optional<std::uint64_t> last_ungestured_ms,
                      std::uint64_t now_ms) {
  return user_gesture || !last_ungestured_ms || now_ms < *last_ungestured_ms ||
         now_ms - *last_ungestured_ms >= kUngesturedOpenGapMs;
}

bool admit_outside_open(Host& host, bool user_gesture) {
  QOR_ASSERT_UI_THREAD();
  std::optional<std::uint64_t>& last = host.state->last_ungestured_open_ms;
  const std::uint64_t now = host.clock.now_ms();
  if (!may_open_outside(user_gesture, last, now)) {
    return false;
  }
  if (!user_gesture) {
    last = now;
  }
  return true;
}

}  // namespace qor
