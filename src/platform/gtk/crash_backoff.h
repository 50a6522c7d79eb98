// When to load a view again after its web process ended: 1, 2, 4, 8 and 16 seconds after the first
// to fifth crash of the last minute. The sixth crash of a minute ends the quick reloads, so a page
// that crashes its process at every load cannot keep the machine busy: the view then waits a long
// pause, or until it is shown, whichever comes first, and each of those tries starts one load.
#pragma once

#include <cstdint>
#include <deque>

namespace qor::gtk {

class CrashBackoff {
 public:
  static constexpr std::uint32_t kPauseMs = 5 * 60 * 1000;

  // Records a crash at `now_us` (monotonic microseconds) and answers the wait before the reload
  // in milliseconds: kPauseMs once the quick reloads are over.
  std::uint32_t on_crash(std::int64_t now_us);
  // The view is shown: answers true, once, when it waits out the pause and is to be reloaded now.
  bool reload_when_shown();
  // The view loads a page again (a reload or a navigation): a pause it waited out is over.
  void on_load() { paused_ = false; }

 private:
  std::deque<std::int64_t> recent_;
  bool paused_ = false;
};

}  // namespace qor::gtk
