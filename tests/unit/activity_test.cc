/*
 * Checks how the activity counters become the main window title. Also checks that focusing the
 * main window clears some counters and rewrites the title through the fake host's UI queue.
 */
#include "core/context/activity.h"

#include <gtest/gtest.h>

#include "core/host/window_events.h"
#include "core/state/app_state.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

TEST(ActivityTest, TitleCountsEveryKindButListsMailMessagesAndNews) {
  struct Case {
    ActivityState counters;
    std::string title;
  };
  ActivityState quiet;
  ActivityState busy;
  busy.unread_messages = 2;
  busy.unread_news = 3;
  busy.unread_mail = 1;
  busy.unread_other = 4;
  ActivityState other_only;
  other_only.unread_other = 1;
  // The total adds all four kinds, 1+2+3+4 = 10, but the bracket lists only mail, messages and
  // news. All zeros give the bare title, while a count of other alone still shows the bracket with
  // zeros.
  const Case cases[] = {
      {quiet, "QOR CLUB"},
      {busy, "QOR CLUB — 10 новых (почта 1, сообщения 2, новости 3)"},
      {other_only, "QOR CLUB — 1 новых (почта 0, сообщения 0, новости 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(activity_title(c.counters), c.title);
  }
}

TEST(ActivityTest, FocusingTheMainWindowClearsNewsAndOtherAndRefreshesTheTitle) {
  testing::FakeHost fake;
  fake.host.state = std::make_shared<AppState>("/nonexistent", "", DesktopSettings{});
  ASSERT_TRUE(fake.shell.create_window(WindowSpec{.label = "main"}));
  (void)fake.host.state->activity.with([](ActivityState& a) {
    a.unread_messages = 2;
    a.unread_news = 3;
    a.unread_mail = 1;
    a.unread_other = 4;
  });
  // Focus clears news (3) and other (4), leaving 1+2 = 3. The title change runs on the UI queue,
  // so run_all must run before the window is read.
  on_window_event(fake.host, "main", WindowEvent::Focused);
  fake.ui.run_all();
  EXPECT_EQ(fake.shell.windows.at("main").title,
            "QOR CLUB — 3 новых (почта 1, сообщения 2, новости 0)");
}

}  // namespace
}  // namespace qor
