/*
 * Keeps the crash times of the last minute in a deque. on_crash doubles the wait with each crash,
 * and paused_ marks the long pause until a show or a load.
 */
#include "platform/gtk/crash_backoff.h"

#include <utility>

namespace qor::gtk {
namespace {

constexpr std::int64_t kWindowUs = 60'000'000;
constexpr std::size_t kMaxCrashesPerWindow = 5;

}  // namespace

std::uint32_t CrashBackoff::on_crash(std::int64_t now_us) {
  while (!recent_.empty() && now_us - recent_.front() >= kWindowUs) {
    recent_.pop_front();
  }
  recent_.push_back(now_us);
  paused_ = recent_.size() > kMaxCrashesPerWindow;
  // For example, a third crash within a minute waits 1000 << 2 = 4000 ms, and a sixth waits
  // kPauseMs.
  return paused_ ? kPauseMs : 1000U << (recent_.size() - 1);
}

bool CrashBackoff::reload_when_shown() { return std::exchange(paused_, false); }

}  // namespace qor::gtk
