/*
 * Checks dispatch_live_message, which routes each message from the live connection by its exact
 * type string. The fixture records sends through live_outbox, and effects() reports sends and
 * queued player commands and then clears both, so each case sees only its own. Window changes such
 * as toasts, the title and the page bridge happen only once the fake UI queue runs.
 */
#include <gtest/gtest.h>

#include "core/audio/relay.h"
#include "core/host/main_window.h"
#include "core/host/page_scripts.h"
#include "core/live/dispatch.h"
#include "core/state/session_store.h"
#include "fakes/fakes.h"
#include "fakes/player_commands.h"
#include "fakes/recording_outbox.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

class LiveDispatchTest : public ::testing::Test {
 protected:
  LiveDispatchTest() {
    fake_.host.state = std::make_shared<AppState>(
        data_.path(), "", DesktopSettings{false, "windows-me", "Windows · DESK"});
    (void)fake_.host.state->live_outbox.with([&](auto& o) { o = outbox_; });
  }

  // Types of what was sent, then of what was queued for the player.
  std::string effects() {
    std::string out;
    for (const auto& m : outbox_->sent) {
      out += "send " + m["type"].get<std::string>() + ";";
    }
    outbox_->sent.clear();
    const Json queued = testing::take_queued_audio_commands(fake_);
    for (const auto& c : queued) {
      out += "play " + c["type"].get<std::string>() + ";";
    }
    return out;
  }

  testing::TempDir data_;
  testing::FakeHost fake_;
  std::shared_ptr<testing::RecordingOutbox> outbox_ = std::make_shared<testing::RecordingOutbox>();
};

// auth_ok triggers the same hello-then-get pair as announcing the device. Matching is
// case-sensitive, a non-string type or a non-object message is ignored, and a music:load without
// state queues nothing. Activity types give no send or play here; their effects are windows and
// mail counts.
TEST_F(LiveDispatchTest, EachTypeReachesItsHandlerAndOthersAreIgnored) {
  struct Case {
    const char* message;
    const char* effects;
  };
  const Case cases[] = {
      {R"({"type":"auth_ok"})", "send music:hello;send music:get;"},
      {R"({"type":"music:command","command":{"action":"next"}})", "play next;"},
      {R"({"type":"music:deactivate"})", "play pause;"},
      {R"({"type":"music:load","state":{"index":2}})", "play load-state;"},
      {R"({"type":"music:load"})", ""},
      {R"({"type":"AUTH_OK"})", ""},
      {R"({"type":"new_message","id":1})", ""},
      {R"({"type":"post:new","slug":"news"})", ""},
      {R"({"type":"mail:new"})", ""},
      {R"({"type":["auth_ok"]})", ""},
      {R"({"token":"x"})", ""},
      {R"(["auth_ok"])", ""},
      {R"("auth_ok")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    dispatch_live_message(fake_.host, Json::parse(c.message), "tok");
    EXPECT_EQ(effects(), c.effects);
  }
}

// The stored snapshot is the whole message, type and unknown keys included.
TEST_F(LiveDispatchTest, SnapshotIsKeptWhole) {
  const Json snapshot = Json::parse(R"({"type":"music:snapshot","activeDeviceId":"phone","x":1})");
  dispatch_live_message(fake_.host, snapshot, "tok");
  EXPECT_EQ(fake_.host.state->music_snapshot.with([](const Json& s) { return s; }).value(),
            snapshot);
}

// An auth_error clears the session only while the stored token still equals the one the connection
// opened with ("tok"); then the session file is removed and __reconnect sent. A token saved since
// stays, so an older connection's error does not undo a newer sign-in.
TEST_F(LiveDispatchTest, AuthErrorSignsOutTheConnectionsTokenOnly) {
  struct Case {
    const char* name;
    const char* stored;
    bool signed_out;
  };
  const Case cases[] = {
      {"the connection's token", "tok", true},
      {"a token stored since the connection opened", "newer", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_session(*fake_.host.state, c.stored));
    ASSERT_TRUE(create_main_window(fake_.host));
    outbox_->sent.clear();
    fake_.shell.calls.clear();
    dispatch_live_message(fake_.host, Json::parse(R"({"type":"auth_error"})"), "tok");
    EXPECT_EQ(current_session_token(*fake_.host.state), c.signed_out ? "" : c.stored);
    EXPECT_EQ(std::filesystem::exists(data_.path() / "session.json"), !c.signed_out);
    EXPECT_EQ(effects(), c.signed_out ? "send __reconnect;" : "");
    // The bridge is rebuilt on the UI thread, around the token stored then.
    EXPECT_TRUE(fake_.shell.calls.empty());
    fake_.ui.run_all();
    EXPECT_EQ(fake_.shell.calls, c.signed_out ? std::vector<std::string>{"set_init_script main"}
                                              : std::vector<std::string>{});
    const std::string handed_back = c.signed_out ? "" : c.stored;
    // After the run, the main window's init script is the bridge built around the token stored
    // then: empty after sign-out, the newer token otherwise.
    EXPECT_TRUE(fake_.shell.windows.at("main").spec.init_script == bridge_script(handed_back))
        << "the bridge does not hand back \"" << handed_back << '"';
  }
}

// Each toast opens a window labelled toast-N, N being the window count before it (1, with only
// main open). A new_message takes the sender's name as title, a post makes one only on the news
// slug, and game events use fixed titles.
TEST_F(LiveDispatchTest, ActivityEventsBecomeToastsAndMailNumbers) {
  ASSERT_TRUE(fake_.shell.create_window(WindowSpec{.label = "main", .visible = false}));
  struct Case {
    const char* message;
    const char* toast_title;
  };
  const Case cases[] = {
      {R"({"type":"new_message","message":{"id":1,"username":"Anna"}})", "Anna"},
      {R"({"type":"post:new","slug":"news","post":{"id":2,"title":"Big news"}})", "Big news"},
      {R"({"type":"post:new","slug":"blog","post":{"id":3,"title":"Blog"}})", nullptr},
      {R"({"type":"game:achievement_unlocked","game":{"name":"G"}})", "Достижение разблокировано"},
      {R"({"type":"game:save_updated","game":{"name":"G"}})", "Сохранение обновлено"},
  };
  std::size_t windows = fake_.shell.windows.size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    dispatch_live_message(fake_.host, Json::parse(c.message), "tok");
    fake_.ui.run_all();
    if (c.toast_title == nullptr) {
      EXPECT_EQ(fake_.shell.windows.size(), windows);
      continue;
    }
    ASSERT_EQ(fake_.shell.windows.size(), ++windows);
    const std::string label = "toast-" + std::to_string(windows - 1);
    EXPECT_NE(fake_.shell.windows.at(label).spec.init_script->find(c.toast_title),
              std::string::npos);
  }

  // mail:state changes counts without reaching runtime.live_mail; mail:new is passed on whole once
  // the UI queue runs.
  dispatch_live_message(fake_.host,
                        Json::parse(R"({"type":"mail:state","mailbox_id":"a","unread":2})"), "tok");
  EXPECT_TRUE(fake_.runtime.live_mail.empty());
  const Json mail = Json::parse(R"({"type":"mail:new","mailbox_id":"b","uid":"4","unread":3})");
  dispatch_live_message(fake_.host, mail, "tok");
  fake_.ui.run_all();
  EXPECT_EQ(fake_.runtime.live_mail, std::vector<Json>{mail});
  // Unread mail is 5: mailbox a's 2 from the state plus mailbox b's 3 from the new message.
  EXPECT_EQ(fake_.host.state->activity.with([](ActivityState& a) { return a.unread_mail; }), 5u);
  EXPECT_EQ(fake_.shell.windows.at("main").title,
            "QOR CLUB — 9 новых (почта 5, сообщения 1, новости 1)");
}

}  // namespace
}  // namespace qor
