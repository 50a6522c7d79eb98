// When to load a view again after its web process ended: 1, 2, 4… seconds after the first,
// second, third… crash of the last minute, and not at all after the fifth, so a page that crashes
// its process at every load cannot keep the machine busy.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace qor::gtk {

class CrashBackoff {
 public:
  // Records a crash at `now_us` (monotonic microseconds) and answers the wait before the reload
  // in milliseconds, or nothing when the view is to stay as it is.
  std::optional<std::uint32_t> on_crash(std::int64_t now_us);

 private:
  std::deque<std::int64_t> recent_;
};

}  // namespace qor::gtk
