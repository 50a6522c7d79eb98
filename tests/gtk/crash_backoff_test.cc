#include "platform/gtk/crash_backoff.h"

#include <gtest/gtest.h>

namespace qor::gtk {
namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(CrashBackoffTest, WaitsDoubleAndStopAfterFiveCrashesInAMinute) {
  CrashBackoff backoff;
  const std::pair<std::int64_t, std::optional<std::uint32_t>> crashes[] = {
      {0, 1000},           {2 * kSecond, 2000}, {5 * kSecond, 4000}, {10 * kSecond, 8000},
      {20 * kSecond, 16000}, {30 * kSecond, std::nullopt}, {59 * kSecond, std::nullopt},
      // The first crashes have left the minute: the count starts over from what is left.
      {95 * kSecond, 2000},
  };
  for (const auto& [at, wait] : crashes) {
    SCOPED_TRACE(at);
    EXPECT_EQ(backoff.on_crash(at), wait);
  }
}

TEST(CrashBackoffTest, ACrashAMinuteApartReloadsAtOnceEachTime) {
  CrashBackoff backoff;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(backoff.on_crash(i * 61 * kSecond), 1000U);
  }
}

}  // namespace
}  // namespace qor::gtk
