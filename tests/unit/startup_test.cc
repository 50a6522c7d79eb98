/*
 * Exercises the desktop host's startup against a FakeHost that records shell calls, timers, tray,
 * scheme registrations and runtime starts instead of touching a real desktop. Each test points the
 * fake's data directory into a fresh temporary tree, writes any state files, calls run_startup or
 * testing::start_fully, and then inspects the built AppState and the recorded calls. Startup runs
 * in two phases. run_startup builds the state and creates the main window. The rest (the audio
 * window, the tray, scheme registration and the runtime start) waits for the main window's first
 * Loaded event or a five-second timer. Window behaviour is driven by calling on_window_event
 * directly and draining the fake UI queue with ui.run_all.
 */
#include "core/host/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/context/main_window.h"
#include "core/host/main_window.h"
#include "core/host/window_events.h"
#include "core/service/service.h"
#include "core/state/session_store.h"
#include "fakes/fakes.h"
#include "fakes/full_startup.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::FakeHost;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Gives each test its own temporary root, with the fake host's data directory inside it, so files
// written before startup are the ones startup reads.
class StartupTest : public ::testing::Test {
 protected:
  StartupTest() { fake_.paths.dir = data_; }

  TempDir root_;
  // Declared after root_ because members are initialised in declaration order, so the temporary
  // root exists before this path is built from it.
  std::filesystem::path data_ = root_.path() / "xdg" / "club.qor.desktop";
  FakeHost fake_;
};

// After start_fully the runtime has started once, unlike after a bare run_startup. The saved token
// is read back, and the audio state starts inactive and not playing.
TEST_F(StartupTest, BuildsTheStateAndOpensTheMainWindowOnTheSite) {
  write_text(data_ / "session.json", R"({"token":"saved"})");
  ASSERT_TRUE(testing::start_fully(fake_));
  ASSERT_TRUE(fake_.host.state);
  EXPECT_EQ(current_session_token(*fake_.host.state), "saved");
  EXPECT_EQ(fake_.host.state->last_audio_state.with([](Json& j) { return j.dump(); }).value(),
            R"({"active":false,"isPlaying":false})");

  ASSERT_TRUE(fake_.shell.windows.contains("main"));
  const WindowSpec& spec = fake_.shell.windows.at("main").spec;
  // The main window loads the service's base URL as a remote page, not a bundled asset.
  EXPECT_EQ(spec.content, (std::variant<RemotePage, AssetPage>(RemotePage{service::base_url()})));
  EXPECT_EQ(spec.title, "QOR CLUB");
  EXPECT_EQ(spec.inner_size, (Size{1320, 860}));
  EXPECT_EQ(spec.min_inner_size, (Size{980, 640}));
  // The main window is drawn without system decorations. It is created visible and focused, on an
  // opaque near-black background.
  EXPECT_FALSE(spec.decorations);
  EXPECT_EQ(spec.background, (Rgba{5, 5, 5, 255}));
  EXPECT_TRUE(spec.visible && spec.focused);
  EXPECT_EQ(spec.user_agent, "QOR-CLUB-Velt/0.2.2 Windows");
  EXPECT_EQ(fake_.runtime.starts, 1);
}

TEST_F(StartupTest, TheRestWaitsForTheMainPagesFirstLoadOrTheBound) {
  // Gives scheme registration a program path to register, as the registration checks below rely on
  // it.
  fake_.paths.executable = std::filesystem::path("/opt/qor/qor-club-desktop");
  // run_startup alone leaves the tray unset and the runtime unstarted. It arms one five-second
  // timer, which bounds how long the deferred phase waits for the main page.
  ASSERT_TRUE(run_startup(fake_.host));
  EXPECT_FALSE(fake_.tray.spec);
  EXPECT_EQ(fake_.runtime.starts, 0);
  ASSERT_EQ(fake_.runtime.timers.size(), 1U);
  EXPECT_EQ(fake_.runtime.timers[0].delay, std::chrono::seconds(5));

  // Neither a Loaded event from another label nor a Focused event on main sets off the deferred
  // phase.
  on_window_event(fake_.host, "audio", WindowEvent::Loaded);
  EXPECT_EQ(fake_.runtime.starts, 0) << "only the main page's load counts";
  on_window_event(fake_.host, "main", WindowEvent::Focused);
  fake_.ui.run_all();
  EXPECT_FALSE(fake_.shell.windows.contains("audio")) << "no player while the first page loads";
  // The main page's first Loaded event runs the deferred phase. It creates the audio window, sets
  // the tray, registers one scheme and starts the runtime.
  on_window_event(fake_.host, "main", WindowEvent::Loaded);
  fake_.ui.run_all();
  EXPECT_TRUE(fake_.shell.windows.contains("audio")) << "made for the shown window's next play";
  EXPECT_TRUE(fake_.tray.spec);
  EXPECT_EQ(fake_.schemes.registered.size(), 1U);
  EXPECT_EQ(fake_.runtime.starts, 1);

  // A second Loaded event, followed by the bound timer firing, must not run the deferred phase
  // again. No exit code is set either.
  on_window_event(fake_.host, "main", WindowEvent::Loaded);
  fake_.runtime.timers[0].task();
  fake_.ui.run_all();
  EXPECT_EQ(fake_.runtime.starts, 1) << "the rest runs once";
  EXPECT_FALSE(fake_.shell.exit_code);

  // This second host shares the data directory but never sees a Loaded event, so firing its bound
  // timer alone runs the deferred phase.
  FakeHost never_loads;
  never_loads.paths.dir = data_;
  ASSERT_TRUE(run_startup(never_loads.host));
  never_loads.runtime.timers[0].task();
  never_loads.ui.run_all();
  EXPECT_TRUE(never_loads.tray.spec);
  EXPECT_EQ(never_loads.runtime.starts, 1) << "the bound sets it off without a load";
}

TEST_F(StartupTest, MigratesLegacyFilesBeforeLoadingThem) {
  // Files under APPDATA/QOR CLUB are copied into the data directory before loading. The token and
  // settings come from them, the legacy session file stays in place, and the new session file is
  // created with mode 0600.
  const auto legacy = root_.path() / "appdata" / "QOR CLUB";
  fake_.env.vars["APPDATA"] = (root_.path() / "appdata").string();
  write_text(legacy / "session.json", R"({"token":"legacy"})");
  write_text(legacy / "settings.json",
             R"({"launchAtLogin":true,"musicDeviceId":"windows-x","musicDeviceName":"n"})");
  ASSERT_TRUE(run_startup(fake_.host));
  EXPECT_EQ(current_session_token(*fake_.host.state), "legacy");
  EXPECT_EQ(fake_.host.state->settings.with([](auto& s) { return s.music_device_id; }).value(),
            "windows-x");
  EXPECT_TRUE(std::filesystem::exists(legacy / "session.json"));
  // Masking st_mode with 0777 keeps only the permission bits, so 0600 means read and write for the
  // owner alone.
  struct stat info{};
  ASSERT_EQ(::stat((data_ / "session.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U) << "the token file is owner-only from the start";
}

// Leftover session.json.tmp-… and settings.json.tmp-… files are deleted before loading, and the
// complete session.json still supplies the token.
TEST_F(StartupTest, RemovesWhatInterruptedWritesLeftBeforeLoading) {
  write_text(data_ / "session.json", R"({"token":"saved"})");
  write_text(data_ / "session.json.tmp-0123456789abcdef", R"({"token":"half)");
  write_text(data_ / "settings.json.tmp-fedcba9876543210", "");
  ASSERT_TRUE(run_startup(fake_.host));
  EXPECT_EQ(current_session_token(*fake_.host.state), "saved");
  EXPECT_FALSE(std::filesystem::exists(data_ / "session.json.tmp-0123456789abcdef"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "settings.json.tmp-fedcba9876543210"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "session.json"));
}

// Unparseable settings and a session that is valid JSON but not an object both fall back to
// defaults: an empty token and launch_at_login false. Neither file is rewritten.
TEST_F(StartupTest, MalformedFilesStartWithDefaultsAndStayAsTheyWere) {
  write_text(data_ / "settings.json", "{not json");
  write_text(data_ / "session.json", "[]");
  ASSERT_TRUE(run_startup(fake_.host));
  EXPECT_EQ(current_session_token(*fake_.host.state), "");
  EXPECT_FALSE(fake_.host.state->settings.with([](auto& s) { return s.launch_at_login; }).value());
  EXPECT_EQ(read_text(data_ / "settings.json"), "{not json");
  EXPECT_EQ(read_text(data_ / "session.json"), "[]");
}

// A FakeHost with no data directory fails before any shell call. With the directory set but window
// creation failing, startup also returns false. Neither host starts the runtime.
TEST_F(StartupTest, FailsWhenTheDataDirectoryOrTheWindowCannotBeHad) {
  FakeHost unresolved;
  EXPECT_FALSE(run_startup(unresolved.host));
  EXPECT_TRUE(unresolved.shell.calls.empty());

  fake_.shell.fail_create = true;
  EXPECT_FALSE(run_startup(fake_.host));
  EXPECT_EQ(unresolved.runtime.starts + fake_.runtime.starts, 0);
}

// A close request on main is cancelled and the window hidden, so the app keeps running. Other
// labels such as toast-1 close normally, and once state->quitting is set, main closes too.
TEST_F(StartupTest, ClosingTheMainWindowHidesItUnlessQuitting) {
  ASSERT_TRUE(run_startup(fake_.host));
  EXPECT_EQ(on_window_event(fake_.host, "main", WindowEvent::CloseRequested),
            CloseResponse::Cancel);
  EXPECT_FALSE(fake_.shell.windows.at("main").visible);

  EXPECT_EQ(on_window_event(fake_.host, "toast-1", WindowEvent::CloseRequested),
            CloseResponse::Allow);
  fake_.host.state->quitting = true;
  EXPECT_EQ(on_window_event(fake_.host, "main", WindowEvent::CloseRequested), CloseResponse::Allow);
}

// With no tray shown, a close request minimises main. With the tray shown, it hides main. Both
// requests are cancelled, and the recorded calls show exactly one of each.
TEST_F(StartupTest, ClosingTheMainWindowWithNoTrayShownMinimisesIt) {
  ASSERT_TRUE(run_startup(fake_.host));
  fake_.shell.calls.clear();
  fake_.tray.shown = false;
  EXPECT_EQ(on_window_event(fake_.host, "main", WindowEvent::CloseRequested),
            CloseResponse::Cancel);
  fake_.tray.shown = true;
  EXPECT_EQ(on_window_event(fake_.host, "main", WindowEvent::CloseRequested),
            CloseResponse::Cancel);
  EXPECT_EQ(fake_.shell.calls, (std::vector<std::string>{"minimize main", "hide main"}));
}

// Hiding main arms a one-minute timer that gives free memory back. It has no effect if main was
// shown again in the meantime, whether by show_main_window or by a Focused event.
TEST_F(StartupTest, AMinuteAfterTheWindowWentTheProcessGivesBackFreeMemory) {
  ASSERT_TRUE(run_startup(fake_.host));
  // Clearing the startup timers leaves only those armed by the close requests below.
  fake_.runtime.timers.clear();
  // Runs every pending one-minute timer and empties the list, so each call sees only timers armed
  // since the last one. It returns the fake's memory_given_back count.
  auto a_minute_passes = [&] {
    for (auto& timer : std::exchange(fake_.runtime.timers, {})) {
      if (timer.delay == std::chrono::minutes(1)) {
        timer.task();
      }
    }
    fake_.ui.run_all();
    return fake_.shell.memory_given_back;
  };
  (void)on_window_event(fake_.host, "main", WindowEvent::CloseRequested);
  show_main_window(fake_.host, std::nullopt);
  fake_.ui.run_all();
  EXPECT_EQ(a_minute_passes(), 0) << "shown again before the minute was over";

  (void)on_window_event(fake_.host, "main", WindowEvent::CloseRequested);
  (void)on_window_event(fake_.host, "main", WindowEvent::Focused);
  EXPECT_EQ(a_minute_passes(), 0) << "the desktop brought it back";

  (void)on_window_event(fake_.host, "main", WindowEvent::CloseRequested);
  EXPECT_EQ(a_minute_passes(), 1);
}

// show_main_window only posts work, so nothing reaches the shell until the UI queue drains. Then
// main navigates first, unminimises, shows, focuses and resets its title.
TEST_F(StartupTest, ShowMainWindowNavigatesThenRestoresShowsAndFocuses) {
  ASSERT_TRUE(run_startup(fake_.host));
  fake_.ui.run_all();
  ASSERT_TRUE(fake_.shell.hide("main"));
  fake_.shell.calls.clear();
  show_main_window(fake_.host, "https://example.test/page");
  EXPECT_TRUE(fake_.shell.calls.empty()) << "the work runs on the UI thread";
  fake_.ui.run_all();
  EXPECT_EQ(fake_.shell.calls,
            (std::vector<std::string>{"navigate main https://example.test/page", "unminimize main",
                                      "show main", "focus main", "set_title main QOR CLUB"}));
}

// When started with a qorclub: link as the second argument, the app registers the qorclub scheme
// for its executable path. It then navigates main to the base URL with the link's query appended.
TEST_F(StartupTest, RegistersTheSchemeAndOpensTheLinkItWasStartedWith) {
  fake_.paths.executable = std::filesystem::path("/opt/qor/qor-club-desktop");
  const std::vector<std::string> arguments = {"/opt/qor/qor-club-desktop", "qorclub:?page=x"};
  ASSERT_TRUE(testing::start_fully(fake_, arguments));
  fake_.ui.run_all();
  ASSERT_EQ(fake_.schemes.registered.size(), 1U);
  EXPECT_EQ(fake_.schemes.registered[0].first, "qorclub");
  EXPECT_EQ(fake_.schemes.registered[0].second, "/opt/qor/qor-club-desktop");
  const auto navigate = "navigate main " + service::base_url() + "?page=x";
  EXPECT_NE(std::ranges::find(fake_.shell.calls, navigate), fake_.shell.calls.end());
}

}  // namespace
}  // namespace qor
