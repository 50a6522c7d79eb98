/*
 * Tests CrashBackoff by replaying scripted steps: a crash at a given second with the expected wait
 * in milliseconds, a showing with whether it should reload, or a load. Each case runs its steps in
 * order on one fresh backoff, so every expectation depends on the steps before it. The cases show
 * waits doubling from 1000 ms, the sixth crash within a minute getting the pause, and older
 * crashes dropping out of the count.
 */
#include "platform/gtk/crash_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace qor::gtk {
namespace {

// on_crash takes microseconds; step times are seconds multiplied by this.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::uint32_t kPause = CrashBackoff::kPauseMs;

// One thing that happens to a view: a crash at `at_s` answered with the wait `wait_ms`, its showing
// answered with whether it reloads, or a load (a reload or navigation) that it starts.
struct Step {
  enum class Kind { Crash, Show, Load } kind;
  std::int64_t at_s = 0;
  std::uint32_t wait_ms = 0;
  bool reloads = false;
};

Step crash(std::int64_t at_s, std::uint32_t wait_ms) { return {Step::Kind::Crash, at_s, wait_ms}; }
Step show(bool reloads) { return {.kind = Step::Kind::Show, .reloads = reloads}; }
Step load() { return {.kind = Step::Kind::Load}; }

TEST(CrashBackoffTest, WaitsDoubleThenPauseUntilShownOrThePauseIsOver) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Five crashes within 20 s, each wait double the last; they fill the minute, so a crash at 30 s
  // is the sixth.
  const std::vector<Step> quick = {crash(0, 1000), crash(2, 2000), crash(5, 4000), crash(10, 8000),
                                   crash(20, 16000)};
  const auto after_quick = [&quick](std::vector<Step> more) {
    auto steps = quick;
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
  };
  // In the last case the crash at 95 s sees only the one at 59 s within its minute, so it counts
  // as the second and waits 2000 ms.
  const Case cases[] = {
      {"a quick reload is on its way: showing adds none",
       {crash(0, 1000), show(false), load(), crash(2, 2000), show(false)}},
      {"the sixth crash of a minute pauses; showing reloads once",
       after_quick({crash(30, kPause), show(true), show(false)})},
      {"each try inside the minute costs one crash and pauses again",
       after_quick({crash(30, kPause), show(true), load(), crash(31, kPause), show(true)})},
      {"a navigation ends the pause: showing then adds no reload",
       after_quick({crash(30, kPause), load(), show(false)})},
      {"after the pause the quick reloads start over",
       after_quick({crash(30, kPause), load(), crash(330, 1000), show(false)})},
      {"crashes that left the minute no longer count",
       after_quick({crash(30, kPause), load(), crash(59, kPause), load(), crash(95, 2000)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrashBackoff backoff;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      switch (step.kind) {
        case Step::Kind::Crash:
          EXPECT_EQ(backoff.on_crash(step.at_s * kSecond), step.wait_ms);
          break;
        case Step::Kind::Show:
          EXPECT_EQ(backoff.reload_when_shown(), step.reloads);
          break;
        case Step::Kind::Load:
          backoff.on_load();
          break;
      }
    }
  }
}

// At 61 s apart no earlier crash is still within the minute, so each one gets the first wait.
TEST(CrashBackoffTest, ACrashAMinuteApartReloadsAtOnceEachTime) {
  CrashBackoff backoff;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(backoff.on_crash(i * 61 * kSecond), 1000U);
  }
}

}  // namespace
}  // namespace qor::gtk
