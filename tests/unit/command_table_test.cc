/*
 * Drives the command dispatcher through invoke_command against a fake host with three windows. It
 * checks which window and origin may run each command, how argument errors and refusals are
 * answered, and what the session, window and update commands do to the fakes. Refused is the
 * status for a request turned away before any command runs: wrong method, origin, window or
 * command name. Failed is a command-level answer, such as command_not_allowed or an argument
 * error. Tests go through the fixture's call helper, which requires the reply callback to have run
 * by the time invoke_command returns.
 */
#include "core/commands/command_table.h"

#include <gtest/gtest.h>

#include "core/host/page_scripts.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "core/state/session_store.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using Status = InvokeOutcome::Status;

class CommandTableTest : public ::testing::Test {
 protected:
  CommandTableTest() {
    // The state lives in the temp directory, so the session file written by set_session lands
    // there and goes away with the test.
    fake_.host.state = std::make_shared<AppState>(dir_.path(), "", DesktopSettings{});
    for (const char* label : {"main", "audio", "toast-3"}) {
      (void)fake_.shell.create_window(WindowSpec{.label = label});
    }
    // Window creation is logged in the fake shell's calls; clearing them lets tests compare only
    // the calls their own commands make.
    fake_.shell.calls.clear();
  }

  // Runs one command and returns its answer. It defaults to a POST from the service origin in the
  // main window, the setting that each command's caller rule is stated against.
  InvokeOutcome call(std::string command, std::string body, std::string label = "main",
                     std::string origin = service_origin()) {
    std::optional<InvokeOutcome> outcome;
    invoke_command(fake_.host, Invocation{"POST", origin, label, command, body},
                   [&](InvokeOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(outcome) << "every call is answered";
    // A missing answer has already failed the expectation above; the placeholder lets the caller's
    // own checks go on.
    return outcome.value_or(InvokeOutcome{Status::Failed, "no answer"});
  }

  static std::string service_origin() { return service::https_origin(service::kHost); }

  testing::TempDir dir_;
  testing::FakeHost fake_;
};

TEST_F(CommandTableTest, EachCommandAcceptsOnlyItsWindows) {
  // The arguments each command needs, so that only the caller check can refuse.
  const std::map<std::string, std::string> bodies = {
      {"set_session", R"({"token":""})"},
      {"record_positive_review_moment", R"({"reason":"r"})"},
      {"play_audio", R"({"track":{"url":"https://x/1.mp3"}})"},
      {"play_audio_queue", R"({"queueJson":"[]","index":0})"},
      {"update_audio_queue", R"({"queueJson":"[]","index":0})"},
      {"audio_control", R"({"action":"pause"})"},
      {"audio_seek", R"({"percent":5})"},
      {"audio_volume", R"({"percent":5})"},
      {"audio_mode", R"({"shuffle":true,"repeat":"all"})"},
      {"transfer_audio_to_device", R"({"deviceId":"d"})"},
      {"report_audio_state", R"({"audioState":{"active":false}})"},
      {"check_for_updates", R"({"manual":true})"},
      {"open_external_url", R"({"url":"mailto:a@b.c"})"},
      {"open_steam_login", R"({"url":"/auth/steam"})"},
  };
  // "any" means all three windows may call; otherwise only the named label may. The assertion in
  // the loop below fails the test for any table command that has no entry here.
  const std::map<std::string_view, std::string_view> expected_caller = {
      {"get_session_token", "any"},
      {"set_session", "main"},
      {"clear_session", "main"},
      {"open_external_url", "main"},
      {"open_steam_login", "main"},
      {"record_positive_review_moment", "main"},
      {"play_audio", "main"},
      {"play_audio_queue", "main"},
      {"update_audio_queue", "main"},
      {"audio_control", "main"},
      {"audio_seek", "main"},
      {"audio_volume", "main"},
      {"audio_mode", "main"},
      {"transfer_audio_to_device", "main"},
      {"take_audio_commands", "audio"},
      {"report_audio_state", "audio"},
      {"window_start_drag", "main"},
      {"window_minimize", "main"},
      {"window_toggle_maximize", "main"},
      {"window_hide", "main"},
      {"retry_connection", "main"},
      {"toast_open", "toast-3"},
      {"toast_close", "toast-3"},
      {"check_for_updates", "main"},
      {"download_update", "main"},
      {"launch_downloaded_update", "main"},
  };
  for (const auto& spec : command_table()) {
    ASSERT_TRUE(expected_caller.contains(spec.name)) << spec.name;
    for (const char* label : {"main", "audio", "toast-3"}) {
      SCOPED_TRACE(std::string(spec.name) + " from " + label);
      // Commands with no declared arguments get an empty object.
      const auto body =
          bodies.contains(std::string(spec.name)) ? bodies.at(std::string(spec.name)) : "{}";
      const auto outcome = call(std::string(spec.name), body, label);
      const auto rule = expected_caller.at(spec.name);
      // Example: audio_control from the audio window has rule main, so it must come back Failed
      // with command_not_allowed.
      const bool allowed = rule == "any" || rule == label;
      // launch_downloaded_update is the one allowed command whose answer is not Ok here, so only
      // its body is checked.
      if (allowed && spec.name == "launch_downloaded_update") {
        // Past the caller check: nothing has been downloaded yet.
        EXPECT_EQ(outcome.body, "downloaded_update_missing");
      } else if (allowed) {
        EXPECT_EQ(outcome.status, Status::Ok) << outcome.body;
      } else {
        EXPECT_EQ(outcome.status, Status::Failed);
        EXPECT_EQ(outcome.body, "command_not_allowed");
      }
    }
  }
}

// Each case breaks one transport rule: the method, the origin's host, port, scheme or opacity, the
// window label or the command name. The token staying empty shows that set_session never ran.
TEST_F(CommandTableTest, RefusedCallsRunNoCommandCode) {
  struct Case {
    const char* name;
    Invocation call;
  };
  const std::string token_body = R"({"token":"t"})";
  const Case cases[] = {
      {"GET", {"GET", service_origin(), "main", "set_session", token_body}},
      {"foreign origin", {"POST", "https://evil.test", "main", "set_session", token_body}},
      {"other port",
       {"POST", "https://" + std::string(service::host_name(service::kHost)) + ":1", "main",
        "set_session", token_body}},
      {"opaque origin", {"POST", "null", "main", "set_session", token_body}},
      {"http",
       {"POST", "http://" + std::string(service::kHost), "main", "set_session", token_body}},
      {"unknown window", {"POST", service_origin(), "", "set_session", token_body}},
      {"unknown command", {"POST", service_origin(), "main", "set_sessions", token_body}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<InvokeOutcome> outcome;
    invoke_command(fake_.host, c.call, [&](InvokeOutcome o) { outcome = o; });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, Status::Refused);
    EXPECT_EQ(current_session_token(*fake_.host.state), "");
  }
  // The asset origin, unlike the origins above, does reach get_session_token from the audio
  // window.
  EXPECT_EQ(call("get_session_token", "{}", "audio", std::string(service::kAssetOrigin)).status,
            Status::Ok);
}

// From the asset origin, the main window may call only its window commands and retry_connection.
// The other commands are Refused even with all their arguments in one body, and the empty token
// afterwards shows set_session never ran. The toast window may still read the token from that
// origin.
TEST_F(CommandTableTest, TheMainWindowsOwnPageMayOnlyMoveItsWindowAndRetry) {
  const std::string asset(service::kAssetOrigin);
  for (const char* command : {"window_start_drag", "window_minimize", "window_toggle_maximize",
                              "window_hide", "retry_connection"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, "{}", "main", asset).status, Status::Ok);
  }
  for (const char* command : {"get_session_token", "set_session", "open_external_url",
                              "check_for_updates", "launch_downloaded_update"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(
        call(command, R"({"token":"t","url":"mailto:a@b.c","manual":true})", "main", asset).status,
        Status::Refused);
  }
  EXPECT_EQ(current_session_token(*fake_.host.state), "");
  EXPECT_EQ(call("get_session_token", "{}", "toast-3", asset).status, Status::Ok);
}

// Argument parsing comes before the caller check. toast-3 sending {} gets the missing-key error,
// not command_not_allowed. Only a well-formed body from a wrong window reaches the caller refusal.
TEST_F(CommandTableTest, ArgumentsAreReadBeforeTheCallerIsChecked) {
  struct Case {
    const char* body;
    const char* label;
    const char* error;
  };
  const Case cases[] = {
      {"{}", "toast-3", "invalid args `token` for command `set_session`: missing required key"},
      {R"({"token":5})", "main",
       "invalid args `token` for command `set_session`: expected a string"},
      {"[1]", "main", "invalid args for command `set_session`: not a JSON object"},
      {R"({"token":"t"})", "toast-3", "command_not_allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto outcome = call("set_session", c.body, c.label);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.body, c.error);
  }
  EXPECT_EQ(current_session_token(*fake_.host.state), "");
}

TEST_F(CommandTableTest, TooDeepOrTooLargeBodiesAreArgumentErrors) {
  struct Case {
    const char* name;
    const char* command;
    const char* label;
    std::string body;
  };
  // 100000 nested arrays, far past any nesting the parser accepts.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // With the body's own object, 64 arrays make 65 levels, one more than is accepted. The 8 MiB
  // case adds the wrapper text, so it goes past the size limit. Every case must fail the same way
  // a non-object body does.
  const Case cases[] = {
      {"deep token", "set_session", "main", R"({"token":)" + deep + "}"},
      {"deep track", "play_audio", "main", R"({"track":)" + deep + "}"},
      {"deep state", "report_audio_state", "audio", R"({"audioState":)" + deep + "}"},
      {"deep and unclosed", "play_audio", "main", R"({"track":)" + std::string(100000, '{')},
      {"65 levels", "play_audio", "main",
       R"({"track":)" + std::string(64, '[') + std::string(64, ']') + "}"},
      {"longer than 8 MiB", "play_audio", "main",
       R"({"track":")" + std::string(8 * 1024 * 1024, 'a') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = call(c.command, c.body, c.label);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.body,
              "invalid args for command `" + std::string(c.command) + "`: not a JSON object");
  }
  // 63 arrays plus the body's object make exactly 64 levels, which is accepted.
  EXPECT_EQ(
      call("play_audio", R"({"track":)" + std::string(63, '[') + std::string(63, ']') + "}").status,
      Status::Ok)
      << "64 levels with the body's own object";
}

TEST_F(CommandTableTest, SetSessionRefusesControlCharactersInsideTheToken) {
  ASSERT_EQ(call("set_session", R"({"token":"before"})").body, "null");
  struct Case {
    const char* name;
    const char* token;  // as JSON string text
    const char* stored;
  };
  const Case cases[] = {
      {"CR LF", R"(a\r\nX-Injected: 1)", nullptr},
      {"LF", R"(a\nb)", nullptr},
      {"NUL", R"(a\u0000b)", nullptr},
      {"leading NUL", R"(\u0000abc)", nullptr},
      {"escape", R"(a\u001bb)", nullptr},
      {"tab inside", R"(a\tb)", nullptr},
      {"DEL", R"(ab\u007f)", nullptr},
      {"white space at the ends", R"( \t\r\nabc\n )", "abc"},
      {"space inside", "a b", "a b"},
      {"non-ASCII", R"(ä€\u0085😀)", "ä€\u0085😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = call("set_session", std::string(R"({"token":")") + c.token + "\"}");
    if (c.stored == nullptr) {
      EXPECT_EQ(outcome.status, Status::Failed);
      EXPECT_EQ(outcome.body,
                "invalid args `token` for command `set_session`: expected a string without "
                "control characters");
      EXPECT_EQ(current_session_token(*fake_.host.state), "before");
      EXPECT_EQ(load_session(dir_.path()), "before");
    } else {
      EXPECT_EQ(outcome.body, "null");
      EXPECT_EQ(current_session_token(*fake_.host.state), c.stored);
      // Resets to "before" so each accepted case starts from the same stored token.
      ASSERT_EQ(call("set_session", R"({"token":"before"})").body, "null");
    }
  }
  // The control-character rule runs after the caller check, while the JSON type checks run before
  // it.
  EXPECT_EQ(call("set_session", R"({"token":"a\nb"})", "toast-3").body, "command_not_allowed")
      << "a wrong window is refused before the token is looked at";
}

// set_session trims the token to abc, and any window reads it back as a JSON string.
// clear_session, given an empty body, removes session.json, after which the token reads as the
// empty string.
TEST_F(CommandTableTest, SessionCommandsStoreTrimAndClear) {
  EXPECT_EQ(call("set_session", R"({"token":"  abc \n"})").body, "null");
  EXPECT_EQ(call("get_session_token", "{}", "toast-3").body, R"("abc")");
  EXPECT_EQ(load_session(dir_.path()), "abc");
  EXPECT_EQ(call("clear_session", "").body, "null");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "session.json"));
  EXPECT_EQ(call("get_session_token", "{}").body, R"("")");
}

// Each session change must rewrite the main window's init script to bridge_script of the stored
// token, with exactly one shell call. A whitespace-only token trims to empty and gives the same
// script as clear_session.
TEST_F(CommandTableTest, SessionChangesRebuildTheMainWindowsBridge) {
  struct Case {
    const char* command;
    const char* body;
    const char* token;
  };
  const Case cases[] = {
      {"set_session", R"({"token":" abc \n"})", "abc"},
      {"set_session", R"({"token":"def"})", "def"},
      {"clear_session", "", ""},
      {"set_session", R"({"token":"ghi"})", "ghi"},
      {"set_session", R"({"token":"  "})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    fake_.shell.calls.clear();
    ASSERT_EQ(call(c.command, c.body).body, "null");
    // (Compared whole, but not printed: the script is long.)
    EXPECT_TRUE(fake_.shell.windows.at("main").spec.init_script == bridge_script(c.token))
        << "the bridge does not hand back \"" << c.token << '"';
    EXPECT_EQ(fake_.shell.calls, std::vector<std::string>{"set_init_script main"});
  }
}

// The fake tracks maximize state, so two toggles give maximize and then unmaximize. window_hide
// hides while the tray is shown and minimizes once it is not. With main gone, the command fails
// with "no window".
TEST_F(CommandTableTest, WindowCommandsActOnTheCallingWindow) {
  EXPECT_EQ(call("window_toggle_maximize", "{}").body, "null");
  EXPECT_EQ(call("window_toggle_maximize", "{}").body, "null");
  EXPECT_EQ(call("window_minimize", "{}").body, "null");
  EXPECT_EQ(call("window_start_drag", "{}").body, "null");
  EXPECT_EQ(call("window_hide", "{}").body, "null");
  // With no tray to come back from, the window stays in the desktop's window list.
  fake_.tray.shown = false;
  EXPECT_EQ(call("window_hide", "{}").body, "null");
  EXPECT_EQ(fake_.shell.calls,
            (std::vector<std::string>{"maximize main", "unmaximize main", "minimize main",
                                      "start_drag main", "hide main", "minimize main"}));
  fake_.shell.windows.erase("main");
  const auto failed = call("window_hide", "{}");
  EXPECT_EQ(failed.status, Status::Failed);
  EXPECT_EQ(failed.body, "no window");
}

// The thrown text is replaced by command_failed, and the failure leaves nothing behind that breaks
// the next call.
TEST_F(CommandTableTest, ACommandThatThrowsIsAnsweredWithAPlainError) {
  // The exception's text quotes the argument; the answer must not.
  fake_.ui.throw_text = "cannot post state {\"title\":\"private\"}";
  const auto outcome = call("report_audio_state", R"({"audioState":{"title":"private"}})", "audio");
  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_EQ(outcome.body, "command_failed");

  fake_.ui.throw_text.reset();
  EXPECT_EQ(call("report_audio_state", R"({"audioState":{}})", "audio").body, "null")
      << "the next call runs as usual";
}

// invoke_command must swallow a throwing reply and must not call it a second time to report that
// failure: one answer, and no exception out.
TEST_F(CommandTableTest, AnAnswerThatThrowsIsNotGivenTwice) {
  int answers = 0;
  const Reply throwing = [&](const InvokeOutcome&) {
    ++answers;
    throw std::runtime_error("transport failed");
  };
  EXPECT_NO_THROW(invoke_command(
      fake_.host, Invocation{"POST", service_origin(), "main", "window_minimize", "{}"}, throwing));
  EXPECT_EQ(answers, 1);
}

// A task's Json result becomes the Ok body, with keys in sorted order as the expected text shows.
// fail(code) becomes Failed, with the code as the whole body.
TEST_F(CommandTableTest, UpdateTasksAnswerWithTheirResultOrError) {
  fake_.runtime.update_answer = Json{{"ok", true}, {"ready", true}, {"path", "/x"}};
  const auto ready = call("download_update", "{}");
  EXPECT_EQ(ready.status, Status::Ok);
  EXPECT_EQ(ready.body, R"({"ok":true,"path":"/x","ready":true})");
  fake_.runtime.update_answer = fail("update_download_busy");
  const auto busy = call("download_update", "{}");
  EXPECT_EQ(busy.status, Status::Failed);
  EXPECT_EQ(busy.body, "update_download_busy");
  // `manual` is required like every declared argument.
  EXPECT_EQ(call("check_for_updates", "{}").status, Status::Failed);
}

}  // namespace
}  // namespace qor
