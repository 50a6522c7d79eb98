#include "core/context/offline_page.h"

#include <gtest/gtest.h>

#include "core/context/window_labels.h"
#include "core/host/window_events.h"
#include "core/service/service.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using std::chrono::milliseconds;

class OfflinePageTest : public ::testing::Test {
 protected:
  OfflinePageTest() {
    fake_.host.state = std::make_shared<AppState>(dir_.path(), "", DesktopSettings{});
    // Nothing else of start-up runs when the main page first loads.
    fake_.host.state->startup_finished = true;
    (void)fake_.shell.create_window(WindowSpec{.label = "main", .visible = false});
    (void)fake_.shell.create_window(WindowSpec{.label = "audio"});
  }

  // The engine's side of a load of `url` in the main window that fails: the document shown stays.
  bool fail_load(const std::string& url, LoadFailure failure) {
    const std::string shown = fake_.shell.windows["main"].url;
    (void)fake_.shell.navigate(kMainLabel, url);
    fake_.shell.windows["main"].url = shown;
    const bool taken = on_load_failed(fake_.host, kMainLabel, url, failure);
    on_window_event(fake_.host, kMainLabel, WindowEvent::Loaded);
    fake_.ui.run_all();
    return taken;
  }

  void load(const std::string& url) {
    (void)fake_.shell.navigate(kMainLabel, url);
    on_window_event(fake_.host, kMainLabel, WindowEvent::Loaded);
  }

  // Fires the oldest armed timer; its task runs on the UI thread.
  milliseconds fire_timer() {
    auto timer = std::move(fake_.runtime.timers.front());
    fake_.runtime.timers.erase(fake_.runtime.timers.begin());
    timer.task();
    fake_.ui.run_all();
    return timer.delay;
  }

  std::vector<std::string> navigations() const {
    std::vector<std::string> found;
    for (const auto& call : fake_.shell.calls) {
      if (call.starts_with("navigate main ")) {
        found.push_back(call.substr(14));
      }
    }
    return found;
  }

  const std::string site_ = service::base_url();
  const std::string page_ = offline_page_url(LoadFailure::NoAnswer);
  testing::TempDir dir_;
  testing::FakeHost fake_;
};

TEST_F(OfflinePageTest, OnlyTheSitesLoadsInTheMainWindowGoOffline) {
  EXPECT_FALSE(on_load_failed(fake_.host, "audio", site_, LoadFailure::NoAnswer));
  EXPECT_FALSE(
      on_load_failed(fake_.host, kMainLabel, "https://elsewhere.example/", LoadFailure::NoAnswer));
  EXPECT_FALSE(fake_.host.state->offline.active);
  EXPECT_TRUE(fake_.runtime.timers.empty());
}

TEST_F(OfflinePageTest, AFailedStartShowsThePageAndRetriesOnAGrowingWaitWithoutShowingTheWindow) {
  fake_.shell.calls.clear();
  ASSERT_TRUE(fail_load(site_, LoadFailure::NoAnswer));
  EXPECT_EQ(navigations(), (std::vector<std::string>{site_, page_}));
  fake_.shell.windows["main"].url = page_;
  on_window_event(fake_.host, kMainLabel, WindowEvent::Loaded);

  std::vector<milliseconds> waits;
  for (int retry = 0; retry < 8; ++retry) {
    ASSERT_EQ(fake_.runtime.timers.size(), 1U) << "one retry armed at a time";
    waits.push_back(fire_timer());
    EXPECT_EQ(navigations().back(), site_);
    // The retry fails the same way: the page stays, nothing is loaded for it again.
    ASSERT_TRUE(fail_load(site_, LoadFailure::NoAnswer));
    EXPECT_EQ(navigations().back(), site_);
  }
  using namespace std::chrono_literals;
  EXPECT_EQ(waits, (std::vector<milliseconds>{2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));
  EXPECT_FALSE(fake_.shell.windows["main"].visible);
  for (const auto& call : fake_.shell.calls) {
    EXPECT_FALSE(call.starts_with("show") || call.starts_with("focus")) << call;
  }
  EXPECT_TRUE(fake_.host.state->offline.active);
}

TEST_F(OfflinePageTest, AnotherReasonLoadsThePageAgainWithIt) {
  ASSERT_TRUE(fail_load(site_, LoadFailure::NoNetwork));
  fire_timer();
  ASSERT_TRUE(fail_load(site_, LoadFailure::Certificate));
  EXPECT_EQ(navigations().back(), offline_page_url(LoadFailure::Certificate));
}

TEST_F(OfflinePageTest, ALoadThatSucceedsEndsTheOfflineStateAndVoidsTheArmedRetry) {
  ASSERT_TRUE(fail_load(site_ + "news", LoadFailure::NoAnswer));
  load(page_);
  EXPECT_TRUE(fake_.host.state->offline.active) << "the page's own load is no recovery";
  fire_timer();
  EXPECT_EQ(navigations().back(), site_ + "news") << "the address that failed is retried";
  load(site_ + "news");
  EXPECT_FALSE(fake_.host.state->offline.active);
  const auto count = navigations().size();
  fire_timer();
  EXPECT_EQ(navigations().size(), count);
  EXPECT_TRUE(fake_.runtime.timers.empty());
}

TEST_F(OfflinePageTest, RetryNowLoadsAtOnceAndRearmsTheTimer) {
  retry_offline_now(fake_.host);
  EXPECT_TRUE(navigations().empty()) << "nothing to retry while online";
  ASSERT_TRUE(fail_load(site_, LoadFailure::NoNetwork));
  const auto count = navigations().size();
  retry_offline_now(fake_.host);
  EXPECT_EQ(navigations().size(), count + 1);
  EXPECT_EQ(navigations().back(), site_);
  fire_timer();  // the timer armed by the failure is void now
  EXPECT_EQ(navigations().size(), count + 1);
  fire_timer();
  EXPECT_EQ(navigations().size(), count + 2);
}

}  // namespace
}  // namespace qor
