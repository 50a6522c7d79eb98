/*
 * Drives whole toasts through a FakeHost. show_toast makes a small always-on-top window per
 * admitted notification, moves it into the work-area corner, records it in AppState's
 * ToastRegistry and arms a close timer, while the activity counters feed the main window's title.
 * The fixture routes every shell window event back into on_window_event, so closing or destroying
 * a toast re-stacks the others. Toast pages reply through invoke_command with toast_open and
 * toast_close. The fake notifier takes over when toast windows are off, cannot be made or their
 * registry lock is poisoned.
 */
#include "core/toast/toasts.h"

#include <gtest/gtest.h>

#include "core/commands/command_table.h"
#include "core/host/window_events.h"
#include "core/live/service_link.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

class ToastsTest : public ::testing::Test {
 protected:
  ToastsTest() {
    // Uses a nonexistent data path and default settings, so no state files are involved.
    fake_.host.state = std::make_shared<AppState>("/nonexistent", "", DesktopSettings{});
    fake_.shell.set_window_event_hook([this](std::string_view label, WindowEvent event) {
      return on_window_event(fake_.host, label, event);
    });
    (void)fake_.shell.create_window(WindowSpec{.label = "main", .visible = false});
  }

  // Drains the UI queue after show_toast so that creating, placing and showing the window have all
  // run before the test checks.
  void show(std::string key, std::string kind = "message", std::string target = "") {
    show_toast(fake_.host, Notification{.key = std::move(key),
                                        .kind = std::move(kind),
                                        .title = "T",
                                        .body = "B",
                                        .target = std::move(target)});
    fake_.ui.run_all();
  }

  // Copies the registry's order, newest label first, under the state's lock.
  std::deque<std::string> order() {
    return fake_.host.state->toasts.with([](const ToastRegistry& t) { return t.order; }).value();
  }

  std::pair<int, int> place(const std::string& label) {
    const auto& w = fake_.shell.windows.at(label);
    return {w.x, w.y};
  }

  // Calls a command as a toast page would: from the asset origin, with the given window label and
  // an empty JSON body. value() relies on the reply arriving by the time the UI queue drains.
  InvokeOutcome invoke(const std::string& command, const std::string& label) {
    std::optional<InvokeOutcome> outcome;
    invoke_command(fake_.host,
                   Invocation{"POST", std::string(service::kAssetOrigin), label, command, "{}"},
                   [&](InvokeOutcome o) { outcome = std::move(o); });
    fake_.ui.run_all();
    return outcome.value();
  }

  testing::FakeHost fake_;
};

// A toast loads toast.html, with its payload set as window.__QOR_TOAST__ by the init script. It is
// created hidden, unfocusable and transparent, then shown once placed.
TEST_F(ToastsTest, AToastIsAHiddenFixedWindowShownOnceInItsCorner) {
  show("message:1");
  ASSERT_TRUE(fake_.shell.windows.contains("toast-1"));
  const auto& w = fake_.shell.windows.at("toast-1");
  const WindowSpec& spec = w.spec;
  EXPECT_EQ(spec.content, (std::variant<RemotePage, AssetPage>(AssetPage{"toast.html"})));
  EXPECT_EQ(spec.title, "QOR CLUB");
  EXPECT_EQ(spec.inner_size, (Size{340, 92}));
  EXPECT_FALSE(spec.decorations);
  EXPECT_EQ(spec.background, (Rgba{0, 0, 0, 0}));
  EXPECT_TRUE(spec.transparent && spec.always_on_top && spec.skip_taskbar);
  EXPECT_FALSE(spec.resizable || spec.accepts_focus || spec.focused || spec.visible);
  EXPECT_EQ(spec.init_script, R"(window.__QOR_TOAST__={"body":"B","iconUrl":")" +
                                  std::string(service::kAssetOrigin) +
                                  R"(/toast-icon.png","title":"T"};)");
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(place("toast-1"), std::make_pair(1920 - 18 - 340, 1040 - 18 - 92));

  // Moved before it was shown, and its timer closes it after 8.5 s.
  const auto& calls = fake_.shell.calls;
  // The move to 1562,930 must come before show, so the toast is never visible before it is placed.
  const auto moved = std::ranges::find(calls, "move toast-1 1562,930");
  const auto shown = std::ranges::find(calls, "show toast-1");
  EXPECT_LT(moved, shown);
  // The only timer is the toast's 8500 ms close. Running it removes the window and its registry
  // entry, and the title then reports the one unread message.
  ASSERT_EQ(fake_.runtime.timers.size(), 1u);
  EXPECT_EQ(fake_.runtime.timers[0].delay, std::chrono::milliseconds(8500));
  fake_.runtime.timers[0].task();
  fake_.ui.run_all();
  EXPECT_FALSE(fake_.shell.windows.contains("toast-1"));
  EXPECT_TRUE(order().empty());
  EXPECT_EQ(fake_.shell.windows.at("main").title,
            "QOR CLUB — 1 новых (почта 0, сообщения 1, новости 0)");
}

// Four toasts fit the default 1920×1040 area, so the fifth evicts toast-1. The others move up by
// 102 pixels per slot: 930, 828, 726, 624.
TEST_F(ToastsTest, AFifthToastEvictsTheOldestAndTheOthersMoveUp) {
  for (int i = 1; i <= 5; ++i) {
    show("k" + std::to_string(i));
  }
  EXPECT_FALSE(fake_.shell.windows.contains("toast-1"));
  EXPECT_EQ(order(), (std::deque<std::string>{"toast-5", "toast-4", "toast-3", "toast-2"}));
  EXPECT_EQ(place("toast-5"), std::make_pair(1562, 930));
  EXPECT_EQ(place("toast-4"), std::make_pair(1562, 828));
  EXPECT_EQ(place("toast-3"), std::make_pair(1562, 726));
  EXPECT_EQ(place("toast-2"), std::make_pair(1562, 624));

  // A timer firing after the user closed the toast only re-stacks the rest.
  EXPECT_EQ(invoke("toast_close", "toast-3").status, InvokeOutcome::Status::Ok);
  fake_.runtime.timers[2].task();
  fake_.ui.run_all();
  EXPECT_EQ(order(), (std::deque<std::string>{"toast-5", "toast-4", "toast-2"}));
  EXPECT_EQ(place("toast-2"), std::make_pair(1562, 726));
}

// A 300-pixel-high area fits two toasts: 18 + 2·92 + 10 = 212, while three need 314. Only the two
// newest remain.
TEST_F(ToastsTest, AShortWorkAreaStacksFewerToasts) {
  fake_.shell.work_area = Rect{0, 0, 800, 300};
  for (int i = 1; i <= 4; ++i) {
    show("k" + std::to_string(i));
  }
  EXPECT_EQ(order(), (std::deque<std::string>{"toast-4", "toast-3"}));
  EXPECT_GE(place("toast-3").second, 0);
}

// While main is both visible and focused, a notification is dropped with no toast, count or
// remembered key, so the same key is accepted once main loses focus. After that it counts only
// once.
TEST_F(ToastsTest, NothingIsShownCountedOrRememberedWhileTheUserLooksAtTheMainWindow) {
  auto& main = fake_.shell.windows.at("main");
  main.visible = true;
  main.focused = true;
  show("message:7");
  EXPECT_TRUE(order().empty());
  EXPECT_EQ(fake_.host.state->activity.with([](ActivityState& a) { return a.unread_messages; }),
            0u);

  main.focused = false;
  show("message:7");
  EXPECT_EQ(order().size(), 1u);
  show("message:7");
  EXPECT_EQ(order().size(), 1u);
  EXPECT_EQ(fake_.host.state->activity.with([](ActivityState& a) { return a.unread_messages; }),
            1u);
}

// When the toast window cannot be created, the notification goes to the system notifier with its
// raw title and body, leaving no registry entry and no timer.
TEST_F(ToastsTest, AWindowThatCannotBeMadeBecomesASystemNotification) {
  fake_.shell.fail_create = true;
  show_toast(fake_.host, Notification{.key = "k", .kind = "news", .title = "  ", .body = "<b>x"});
  fake_.ui.run_all();
  EXPECT_TRUE(order().empty());
  EXPECT_TRUE(
      fake_.host.state->toasts.with([](ToastRegistry& t) { return t.targets.empty(); }).value());
  ASSERT_EQ(fake_.notifier.shown.size(), 1u);
  EXPECT_EQ(fake_.notifier.shown[0], std::make_pair(std::string("  "), std::string("<b>x")));
  EXPECT_TRUE(fake_.runtime.timers.empty());
}

TEST_F(ToastsTest, APoisonedToastLockBecomesASystemNotification) {
  (void)fake_.host.state->toasts.with([](ToastRegistry&) -> int { throw std::runtime_error("x"); });
  show("k");
  EXPECT_EQ(fake_.notifier.shown.size(), 1u);
  EXPECT_FALSE(fake_.shell.windows.contains("toast-1"));
}

// toast_open replies null, closes the toast and focuses main. It navigates only when the target is
// a service page. Each case uses a fresh key so it is admitted.
TEST_F(ToastsTest, AClickOpensOnlyAServiceTargetAndClosesTheToast) {
  struct Case {
    std::string target;
    bool navigates;
  };
  const Case cases[] = {
      {service_link({{"mobile_open", "dm"}, {"conversation", "4"}}), true},
      {"http://" + std::string(service::kHost) + "/", false},
      {"https://evil.example/", false},
      {"", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    fake_.shell.calls.clear();
    show("key" + std::to_string(n), "game", c.target);
    // Toast labels are numbered from 1 in creation order, so the n-th toast shown is toast-n.
    const std::string label = "toast-" + std::to_string(++n);
    EXPECT_EQ(invoke("toast_open", label).body, "null");
    EXPECT_FALSE(fake_.shell.windows.contains(label));
    const auto& calls = fake_.shell.calls;
    EXPECT_EQ(std::ranges::count(calls, "navigate main " + c.target), c.navigates ? 1 : 0);
    EXPECT_EQ(std::ranges::count(calls, "focus main"), 1);
  }
  // Bringing the window forward marks the game events as viewed.
  EXPECT_EQ(fake_.host.state->activity.with([](ActivityState& a) { return a.unread_other; }), 0u);
}

// With toast windows off, each admitted notification becomes a desktop notification without id or
// buttons but with the toast's click handler. A blank title becomes QOR CLUB, and the repeated key
// news:2 is shown only once.
TEST_F(ToastsTest, WithoutToastWindowsEachToastIsADesktopNotificationWithTheToastsClick) {
  fake_.shell.toast_windows = false;
  const std::string target = service_link({{"mobile_open", "dm"}, {"conversation", "4"}});
  show_toast(
      fake_.host,
      Notification{
          .key = "message:1", .kind = "message", .title = " ", .body = "<b>x", .target = target});
  show("news:2", "news", "https://evil.example/");
  show("news:2", "news");
  EXPECT_TRUE(std::ranges::none_of(fake_.shell.calls,
                                   [](auto& c) { return c.starts_with("create toast-"); }));
  EXPECT_TRUE(order().empty());
  EXPECT_TRUE(fake_.runtime.timers.empty());
  auto& shown = fake_.notifier.notifications;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(std::make_pair(shown[0].title, shown[0].body),
            std::make_pair(std::string("QOR CLUB"), std::string("<b>x")));
  EXPECT_EQ(std::make_pair(shown[1].title, shown[1].body),
            std::make_pair(std::string("T"), std::string("B")));
  EXPECT_TRUE(shown[0].id.empty() && shown[0].buttons.empty());
  EXPECT_EQ(fake_.shell.windows.at("main").title,
            "QOR CLUB — 2 новых (почта 0, сообщения 1, новости 1)");

  // A click brings the main window forward, on the target only when it is a service page.
  struct Case {
    std::size_t notification;
    bool navigates;
  };
  // Notification 0 carries the service target and navigates. Notification 1 carries another host's
  // address and only focuses main.
  for (const auto& c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.notification);
    fake_.shell.calls.clear();
    ASSERT_TRUE(shown[c.notification].on_click);
    shown[c.notification].on_click();
    fake_.ui.run_all();
    const auto& calls = fake_.shell.calls;
    EXPECT_EQ(std::ranges::count_if(calls, [](auto& call) { return call.starts_with("navigate"); }),
              c.navigates ? 1 : 0);
    EXPECT_EQ(std::ranges::count(calls, "navigate main " + target), c.navigates ? 1 : 0);
    EXPECT_EQ(std::ranges::count(calls, "focus main"), 1);
  }
  // Bringing main forward from the news click cleared the unread news count.
  EXPECT_EQ(fake_.host.state->activity.with([](ActivityState& a) { return a.unread_news; }), 0u);

  // Looking at the main window: nothing at all.
  auto& main = fake_.shell.windows.at("main");
  // While main is being looked at, even desktop notifications are suppressed.
  main.visible = main.focused = true;
  show("message:3");
  EXPECT_EQ(shown.size(), 2u);
}

// The same commands sent from the service origin in main are refused with command_not_allowed, and
// the toast stays registered.
TEST_F(ToastsTest, ToastCommandsComeOnlyFromToasts) {
  show("k", "game", service::base_url());
  for (const char* command : {"toast_open", "toast_close"}) {
    SCOPED_TRACE(command);
    std::optional<InvokeOutcome> outcome;
    invoke_command(fake_.host,
                   Invocation{"POST", service::https_origin(service::kHost), "main", command, "{}"},
                   [&](InvokeOutcome o) { outcome = std::move(o); });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->body, "command_not_allowed");
    EXPECT_EQ(order().size(), 1u);
  }
}

// With two toasts, toast-1 sits in the second slot at 828. When toast-2 is destroyed without a
// toast command, the Destroyed event drops it from order and toast-1 moves back to 930.
TEST_F(ToastsTest, AToastDestroyedElsewhereIsForgottenAndTheRestReStacked) {
  show("a");
  show("b");
  EXPECT_EQ(place("toast-1"), std::make_pair(1562, 828));
  fake_.shell.windows.erase("toast-2");
  (void)on_window_event(fake_.host, "toast-2", WindowEvent::Destroyed);
  EXPECT_EQ(order(), std::deque<std::string>{"toast-1"});
  EXPECT_EQ(place("toast-1"), std::make_pair(1562, 930));
}

}  // namespace
}  // namespace qor
