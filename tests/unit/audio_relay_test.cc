/*
 * Drives the audio relay through invoke_command on a fake host. Commands from the main window
 * queue in AppState, and a player in a separate "audio" window takes them with
 * take_audio_commands. That take answers at once, or holds until a command arrives or a 30 s timer
 * fires. The tests cover which queued commands a load voids, and how the player window is made,
 * closed after a 2-minute idle wait, and resumed from its last reported state. They also check
 * that reports reach the main page and the live outbox, and that controls go to another active
 * device instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/handoff.h"
#include "core/audio/relay.h"
#include "core/commands/command_table.h"
#include "core/context/main_window.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "fakes/fakes.h"
#include "fakes/recording_outbox.h"

namespace qor {
namespace {

// Stays in a take's answer while its call is held, which tells a held call apart from one answered
// with "[]".
constexpr char kHeld[] = "(held)";

class AudioRelayTest : public ::testing::Test {
 protected:
  // Each test starts with this device's id "windows-me" and a main window as the target for page
  // scripts. The recording outbox is installed as the live outbox, so messages to the service can
  // be read back.
  AudioRelayTest() {
    fake_.host.state = std::make_shared<AppState>(
        "/nonexistent", "", DesktopSettings{false, "windows-me", "Windows · PC"});
    (void)fake_.host.state->live_outbox.with([&](auto& o) { o = outbox_; });
    (void)fake_.shell.create_window(WindowSpec{.label = "main"});
  }

  // Sends from the service's https origin under the given window label. It returns whatever reply
  // arrived before invoke_command returned, or an empty string if none did.
  std::string call(std::string command, std::string body, std::string label = "main") {
    std::string result;
    invoke_command(fake_.host,
                   Invocation{"POST", service::https_origin(service::kHost), label, command, body},
                   [&](InvokeOutcome o) { result = o.body; });
    return result;
  }
  // Starts the player's call for commands; the answer lands in the returned string when given.
  std::shared_ptr<std::string> start_take() {
    // The callback writes through a shared string, so an answer that comes later, from a command
    // or a timer, still reaches the caller.
    auto answer = std::make_shared<std::string>(kHeld);
    invoke_command(fake_.host,
                   Invocation{"POST", std::string(service::kAssetOrigin), "audio",
                              "take_audio_commands", "{}"},
                   [answer](InvokeOutcome o) { *answer = o.body; });
    return answer;
  }
  // What the player receives: the queued commands at once, or [] once a held call's bound passed.
  std::string take() {
    auto answer = start_take();
    if (*answer == kHeld) {
      // Firing timers runs the 30 s bound, which answers "[]". It also runs every other pending
      // timer, such as an idle wait.
      fire_timers();
    }
    return *answer;
  }
  void fire_timers() {
    // Swapping the list out first means timers scheduled by these tasks wait for the next pass
    // instead of running now.
    auto timers = std::exchange(fake_.runtime.timers, {});
    for (auto& timer : timers) {
      timer.task();
    }
  }
  // Any id other than "windows-me" sends controls to the service instead of the local queue.
  void set_active_device(std::string id) {
    (void)fake_.host.state->music_snapshot.with([&](Json& s) { s["activeDeviceId"] = id; });
  }
  // The expected strings list keys alphabetically, matching these dumps.
  std::vector<std::string> sent() const {
    std::vector<std::string> texts;
    for (const auto& m : outbox_->sent) {
      texts.push_back(m.dump());
    }
    return texts;
  }

  testing::FakeHost fake_;
  std::shared_ptr<testing::RecordingOutbox> outbox_ = std::make_shared<testing::RecordingOutbox>();
};

TEST_F(AudioRelayTest, SiteCommandsQueueInOrderForThePlayerToTake) {
  EXPECT_EQ(take(), "[]");
  call("play_audio", R"({"track":{"url":"u","title":"t"}})");
  EXPECT_EQ(take(), R"([{"payload":{"title":"t","url":"u"},"type":"play"}])");
  call("play_audio_queue", R"({"queueJson":"[{\"url\":\"u\"}]","index":-2})");
  call("audio_control", R"({"action":"pause"})");
  call("audio_control", R"({"action":"next"})");
  call("audio_seek", R"({"percent":150})");
  call("audio_seek", R"({"percent":-3})");
  call("audio_volume", R"({"percent":50.5})");
  call("audio_mode", R"({"shuffle":true,"repeat":"shuffle"})");
  call("update_audio_queue", R"({"queueJson":"[]","index":9})");
  // Seek is clamped to 0..100 (150 → 100.0, -3 → 0.0) and sent as a double. Volume keeps 50.5.
  // Repeat "shuffle" is not a mode and becomes "off". Queue index -2 passes unchanged. Nothing
  // follows a load here, so all eight commands stay in order.
  EXPECT_EQ(take(), R"([{"payload":{"index":-2,"queueJson":"[{\"url\":\"u\"}]"},"type":"queue"},)"
                    R"({"payload":null,"type":"pause"},{"payload":null,"type":"next"},)"
                    R"({"payload":100.0,"type":"seek"},{"payload":0.0,"type":"seek"},)"
                    R"({"payload":50.5,"type":"volume"},)"
                    R"({"payload":{"repeat":"off","shuffle":true},"type":"mode"},)"
                    R"({"payload":{"index":9,"queueJson":"[]"},"type":"update-queue"}])");
  // A take empties the queue.
  EXPECT_EQ(take(), "[]");
}

TEST_F(AudioRelayTest, ALoadVoidsTheCommandsQueuedBeforeItButTheSettings) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Json>> queued;
    std::vector<std::pair<std::string, Json>> taken;
  };
  const Json mode = {{"repeat", "one"}, {"shuffle", false}};
  // Play, queue and load-state each void the commands queued before them, except volume and mode.
  // The first case therefore keeps volume 40 and the mode ahead of the play. Without a load,
  // volume, mode, pause and stop keep only their last copy, at its position, while resume, next
  // and seek keep every copy.
  const Case cases[] = {
      {"a play voids loads and controls before it, not volume and mode",
       {{"queue", "q1"},
        {"pause", nullptr},
        {"volume", 40},
        {"seek", 10},
        {"mode", mode},
        {"update-queue", "q2"},
        {"next", nullptr},
        {"stop", nullptr},
        {"play", "t"}},
       {{"volume", 40}, {"mode", mode}, {"play", "t"}}},
      {"so do a queue and a handed-over state",
       {{"play", "t"},
        {"resume", nullptr},
        {"queue", "q"},
        {"previous", nullptr},
        {"load-state", "s"}},
       {{"load-state", "s"}}},
      {"what follows a load stays",
       {{"play", "t"}, {"seek", 50}, {"pause", nullptr}, {"update-queue", "q"}},
       {{"play", "t"}, {"seek", 50}, {"pause", nullptr}, {"update-queue", "q"}}},
      {"other controls void nothing",
       {{"next", nullptr}, {"resume", nullptr}, {"seek", 5}, {"next", nullptr}},
       {{"next", nullptr}, {"resume", nullptr}, {"seek", 5}, {"next", nullptr}}},
      {"settings, pauses and stops: the last of each",
       {{"volume", 1},
        {"pause", nullptr},
        {"mode", mode},
        {"resume", nullptr},
        {"stop", nullptr},
        {"volume", 2},
        {"pause", nullptr},
        {"mode", "m2"},
        {"stop", nullptr}},
       {{"resume", nullptr}, {"volume", 2}, {"pause", nullptr}, {"mode", "m2"}, {"stop", nullptr}}},
  };
  // Each case's take empties the queue, so no case leaks into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [type, payload] : c.queued) {
      queue_audio_command(*fake_.host.state, type, payload);
    }
    Json expected = Json::array();
    for (const auto& [type, payload] : c.taken) {
      expected.push_back({{"payload", payload}, {"type", type}});
    }
    EXPECT_EQ(take(), expected.dump());
  }
}

TEST_F(AudioRelayTest, APlayerThatTakesNothingKeepsOnlyTheNewestCommands) {
  // The queue holds kLimit + 100 seeks and drops the oldest 100, so payloads from 100 to over - 1
  // remain.
  const int over = static_cast<int>(AudioCommandQueue::kLimit) + 100;
  for (int n = 0; n < over; ++n) {
    queue_audio_command(*fake_.host.state, "seek", n);
  }
  const Json taken = Json::parse(take());
  ASSERT_EQ(taken.size(), AudioCommandQueue::kLimit);
  EXPECT_EQ(taken.front()["payload"], over - static_cast<int>(AudioCommandQueue::kLimit));
  EXPECT_EQ(taken.back()["payload"], over - 1);
}

TEST_F(AudioRelayTest, AnEmptyQueueHoldsThePlayersCallUntilACommandOrTheBound) {
  auto first = start_take();
  EXPECT_EQ(*first, kHeld);
  // The held take schedules exactly one timer: its 30 s bound.
  ASSERT_EQ(fake_.runtime.timers.size(), 1U);
  EXPECT_EQ(fake_.runtime.timers[0].delay, std::chrono::seconds(30));
  call("audio_control", R"({"action":"pause"})");
  EXPECT_EQ(*first, R"([{"payload":null,"type":"pause"}])") << "answered by the command";

  // The second take answers the first held one with "[]", and the third then holds. Timers 0 and 1
  // belong to the first two calls, so only timer 2 releases the third.
  auto second = start_take();
  auto third = start_take();
  EXPECT_EQ(*second, "[]") << "a newer call releases the held one";
  EXPECT_EQ(*third, kHeld);
  auto stale_bounds = std::exchange(fake_.runtime.timers, {});
  stale_bounds[0].task();
  stale_bounds[1].task();
  EXPECT_EQ(*third, kHeld) << "only its own bound answers a hold";
  stale_bounds[2].task();
  EXPECT_EQ(*third, "[]");
  call("audio_control", R"({"action":"next"})");
  // With no take waiting, the command stays queued for the next take.
  EXPECT_EQ(take(), R"([{"payload":null,"type":"next"}])") << "queued while nobody waited";
}

TEST_F(AudioRelayTest, ThePlayerIsMadeForWhatItPlaysAndGoesOnceIdleKeepingItsPlace) {
  auto made = [&] {
    // Window creation runs on the UI queue, so the queue is drained before checking.
    fake_.ui.run_all();
    return fake_.shell.has_window("audio");
  };
  auto report = [&](const std::string& state) {
    call("report_audio_state", R"({"audioState":)" + state + "}", "audio");
  };
  auto idle_wait_passes = [&] {
    // Every pending timer must be the 2-minute idle wait. Running them, then the UI queue, decides
    // whether the player closes.
    for (const auto& timer : fake_.runtime.timers) {
      EXPECT_EQ(timer.delay, std::chrono::minutes(2));
    }
    fire_timers();
    fake_.ui.run_all();
  };
  // With the main window hidden, only what plays makes the player.
  let_player_go_with_hidden_window(fake_.host);
  // Pausing, stopping and the settings make no player: they wait for the next one.
  call("audio_control", R"({"action":"pause"})");
  call("audio_volume", R"({"percent":40})");
  EXPECT_FALSE(made());

  call("play_audio", R"({"track":{"url":"u"}})");
  ASSERT_TRUE(made());
  // The first take carries the volume queued while no player existed, ahead of the play. The pause
  // queued earlier was voided by the play.
  EXPECT_EQ(take(), R"([{"payload":40.0,"type":"volume"},{"payload":{"url":"u"},"type":"play"}])");
  report(R"({"active":true,"isPlaying":true,"url":"u","currentMs":5000})");
  idle_wait_passes();
  // The report says isPlaying is true, so the idle wait passes and the window stays.
  EXPECT_TRUE(made()) << "it plays";

  // Paused: a toast (sharing the player's web process) keeps it, then it goes.
  report(R"({"active":true,"isPlaying":false,"url":"u","currentMs":7000})");
  (void)fake_.host.state->toasts.with([](ToastRegistry& t) { t.order.push_back("toast-1"); });
  idle_wait_passes();
  EXPECT_TRUE(made()) << "a toast is open";
  (void)fake_.host.state->toasts.with([](ToastRegistry& t) { t.order.clear(); });
  // The idle timers are set aside so a take can be held before they run. Closing the page must
  // answer that held take with "[]".
  auto idle_timers = std::exchange(fake_.runtime.timers, {});
  auto held = start_take();
  for (auto& timer : idle_timers) {
    timer.task();
  }
  EXPECT_FALSE(made());
  EXPECT_EQ(*held, "[]") << "the closed page's call is answered, and takes nothing after";

  // The next player goes on from the same place.
  call("audio_control", R"({"action":"resume"})");
  // resume makes a new player. The saved report comes first as load-state, so playback continues
  // from 7000 ms, followed by the resume.
  ASSERT_TRUE(made());
  EXPECT_EQ(take(), R"([{"payload":{"active":true,"currentMs":7000,"isPlaying":false,"url":"u"},)"
                    R"("type":"load-state"},{"payload":null,"type":"resume"}])");
}

TEST_F(AudioRelayTest, NoNumberOfCommandsForAClosedPlayerPushesOutItsPlace) {
  let_player_go_with_hidden_window(fake_.host);
  call("play_audio", R"({"track":{"url":"u"}})");
  fake_.ui.run_all();
  ASSERT_TRUE(fake_.shell.has_window("audio"));
  (void)take();
  call("report_audio_state", R"({"audioState":{"active":true,"isPlaying":false,"currentMs":9000}})",
       "audio");
  // The idle wait closes the paused player, and its report at 9000 ms becomes the saved place.
  fire_timers();
  fake_.ui.run_all();
  ASSERT_FALSE(fake_.shell.has_window("audio"));

  // A long drag of the volume slider, pauses and mode changes while no player exists.
  for (int n = 0; n <= 3 * static_cast<int>(AudioCommandQueue::kLimit); ++n) {
    call("audio_volume", Json{{"percent", n % 101}}.dump());
    if (n % 50 == 0) {
      call("audio_control", R"({"action":"pause"})");
      call("audio_mode", R"({"shuffle":true,"repeat":"all"})");
    }
  }
  fake_.ui.run_all();
  EXPECT_FALSE(fake_.shell.has_window("audio")) << "nothing there plays";
  call("audio_control", R"({"action":"resume"})");
  fake_.ui.run_all();
  ASSERT_TRUE(fake_.shell.has_window("audio"));
  // The repeated volumes, pauses and modes collapse to their last copies, so the queue never fills
  // far enough to push out load-state. The volume is the last one sent, (3 * kLimit) % 101, shown
  // as 91.0.
  EXPECT_EQ(take(), R"([{"payload":{"active":true,"currentMs":9000,"isPlaying":false},)"
                    R"("type":"load-state"},{"payload":null,"type":"pause"},)"
                    R"({"payload":{"repeat":"all","shuffle":true},"type":"mode"},)"
                    R"({"payload":91.0,"type":"volume"},{"payload":null,"type":"resume"}])");

  // A new track voids the saved place.
  call("report_audio_state", R"({"audioState":{"active":true,"isPlaying":false,"currentMs":1}})",
       "audio");
  fire_timers();
  fake_.ui.run_all();
  ASSERT_FALSE(fake_.shell.has_window("audio"));
  call("play_audio", R"({"track":{"url":"v"}})");
  // The report at 1 ms became the saved place, but play is a load and voids it, so only the play
  // is taken.
  EXPECT_EQ(take(), R"([{"payload":{"url":"v"},"type":"play"}])");
}

TEST_F(AudioRelayTest, AShownWindowKeepsAPlayerReadyThatGoesOnceHiddenAndIdle) {
  auto made = [&] {
    fake_.ui.run_all();
    return fake_.shell.has_window("audio");
  };
  keep_player_for_shown_window(fake_.host);
  // Before startup_finished is set, nothing is made. Afterwards a player is made with nothing
  // queued, and firing timers leaves it open while the window is shown.
  EXPECT_FALSE(made()) << "not before start-up has finished";
  fake_.host.state->startup_finished = true;
  keep_player_for_shown_window(fake_.host);
  ASSERT_TRUE(made()) << "made with nothing to play";
  fire_timers();
  EXPECT_TRUE(made()) << "idle, but the window is shown";

  // Until a command that would have made it, it tells the site and the service nothing.
  auto told = [&] {
    fake_.ui.run_all();
    // Counts scripts run in the main page and messages sent to the service.
    const auto& calls = fake_.shell.calls;
    return std::pair(std::count_if(calls.begin(), calls.end(),
                                   [](const std::string& c) { return c.starts_with("call main"); }),
                     outbox_->sent.size());
  };
  auto report = [&](const std::string& state) {
    call("report_audio_state", R"({"audioState":)" + state + "}", "audio");
  };
  report(R"({"active":false,"isPlaying":false,"index":-1})");
  call("audio_volume", R"({"percent":40})");
  report(R"({"active":false,"isPlaying":false,"index":-1,"volume":40})");
  // Volume queues without counting as a command that makes the player, so the report after it is
  // still silent.
  EXPECT_EQ(told(), std::pair(0L, std::size_t{0}));
  // The last report's isPlaying false makes toggle resolve to resume.
  EXPECT_EQ(resolve_toggle_action(*fake_.host.state), "resume");
  call("play_audio", R"({"track":{"url":"u"}})");
  fake_.ui.run_all();
  EXPECT_EQ(take(), R"([{"payload":40.0,"type":"volume"},{"payload":{"url":"u"},"type":"play"}])");
  report(R"({"active":true,"isPlaying":true,"url":"u"})");
  // After the play, the playing report reaches both the page and the service.
  EXPECT_EQ(told(), std::pair(1L, std::size_t{1}));
  report(R"({"active":true,"isPlaying":false,"url":"u"})");
  EXPECT_EQ(told().first, 2L);

  let_player_go_with_hidden_window(fake_.host);
  ASSERT_FALSE(fake_.runtime.timers.empty());
  // Hiding the window restarts the wait at 2 minutes.
  EXPECT_EQ(fake_.runtime.timers.back().delay, std::chrono::minutes(2))
      << "the wait starts again when the window hides";
  fire_timers();
  EXPECT_FALSE(made()) << "hidden and idle";
  EXPECT_EQ(fake_.shell.memory_given_back, 1) << "what it held goes back to the system";

  keep_player_for_shown_window(fake_.host);
  // Shown again, a player is made at once.
  EXPECT_TRUE(made()) << "shown again";
  EXPECT_EQ(take(), R"([{"payload":{"active":true,"isPlaying":false,"url":"u"},)"
                    R"("type":"load-state"}])")
      << "the new player takes the place the last one left";
  report(R"({"active":true,"isPlaying":false,"url":"u"})");
  EXPECT_EQ(told().first, 2L) << "which the site has heard";
}

TEST_F(AudioRelayTest, RefusedCommandsLeaveTheQueueAlone) {
  call("audio_control", R"({"action":"stop"})");
  // A take from the main window and a play from a toast window are refused by their window label.
  EXPECT_EQ(call("take_audio_commands", "{}", "main"), "command_not_allowed");
  EXPECT_EQ(call("play_audio", R"({"track":{}})", "toast-1"), "command_not_allowed");
  for (const char* action : {"toggle", "play", ""}) {
    SCOPED_TRACE(action);
    // toggle, play and the empty action are not valid audio_control actions. None of the refusals
    // touch the queue, so the earlier stop is all the take returns.
    EXPECT_EQ(call("audio_control", Json{{"action", action}}.dump()), "invalid_audio_action");
  }
  EXPECT_EQ(take(), R"([{"payload":null,"type":"stop"}])");
}

TEST_F(AudioRelayTest, ToggleFollowsTheLastReport) {
  AppState& state = *fake_.host.state;
  EXPECT_EQ(resolve_toggle_action(state), "resume") << "before any report";
  const std::pair<const char*, const char*> cases[] = {
      {R"({"isPlaying":true})", "pause"},
      {R"({"isPlaying":false})", "resume"},
      {R"({"isPlaying":"true"})", "resume"},
      {R"([true])", "resume"},
  };
  // Only a boolean true for isPlaying gives pause. A string "true" or a non-object report gives
  // resume.
  for (const auto& [report, expected] : cases) {
    SCOPED_TRACE(report);
    call("report_audio_state", std::string(R"({"audioState":)") + report + "}", "audio");
    EXPECT_EQ(resolve_toggle_action(state), expected);
  }
  (void)state.last_audio_state.with([](Json&) -> void { throw std::runtime_error("x"); });
  EXPECT_EQ(resolve_toggle_action(state), "resume");
  EXPECT_EQ(call("report_audio_state", R"({"audioState":{}})", "audio"), "audio_lock");
}

TEST_F(AudioRelayTest, ReportsReachTheSiteWithDeviceFieldsAndClaimOnce) {
  call("play_audio", R"({"track":{"url":"u"}})");
  call("report_audio_state", R"({"audioState":{"active":false}})", "audio");
  // The fake clock advances 10 ms between the first three reports.
  fake_.clock.now += 10;
  call("report_audio_state", R"({"audioState":{"active":true,"isPlaying":true}})", "audio");
  fake_.clock.now += 10;
  call("report_audio_state", R"({"audioState":{"active":true,"isPlaying":true}})", "audio");
  call("report_audio_state", R"({"audioState":"odd"})", "audio");
  fake_.ui.run_all();

  const auto& calls = fake_.shell.calls;
  const std::string call =
      "call main " +
      main_page_script(
          "window.onAndroidAudioState&&window.onAndroidAudioState(JSON.parse(json));") +
      " with ";
  ASSERT_EQ(std::count_if(calls.begin(), calls.end(),
                          [&](const std::string& c) { return c.starts_with(call); }),
            4);
  // All four reports reach the main page. An object report gains the device fields and
  // thisDeviceId, while the non-object "odd" passes through unchanged.
  EXPECT_EQ(calls.back(), call + "\"odd\"");
  EXPECT_EQ(calls[calls.size() - 2],
            call + R"({"active":true,"activeDeviceId":"","activeDeviceName":"","devices":[],)"
                   R"("isPlaying":true,"thisDeviceId":"windows-me"})");
  // The first report goes out; the inactive one 10 ms later waits out the 600 ms window, the
  // claiming one does not.
  EXPECT_EQ(
      sent(),
      (std::vector<std::string>{
          R"({"claim":false,"deviceId":"windows-me","state":{"active":false},"type":"music:state"})",
          R"({"claim":true,"deviceId":"windows-me","state":{"active":true,"isPlaying":true},"type":"music:state"})"}));
}

TEST_F(AudioRelayTest, ControlsGoToAnotherActiveDeviceInsteadOfTheLocalPlayer) {
  set_active_device("phone-1");
  call("audio_seek", R"({"percent":42})");
  call("audio_volume", R"({"percent":101})");
  call("audio_mode", R"({"shuffle":false,"repeat":"one"})");
  // With no report, toggle becomes resume. Volume 101 is clamped to 100. All four controls go to
  // the service, so nothing is queued locally.
  run_audio_action(fake_.host, "toggle");
  EXPECT_EQ(take(), "[]");
  EXPECT_EQ(
      sent(),
      (std::vector<std::string>{
          R"({"command":{"action":"seek","percent":42.0},"deviceId":"windows-me","type":"music:command"})",
          R"({"command":{"action":"volume","value":100.0},"deviceId":"windows-me","type":"music:command"})",
          R"({"command":{"action":"mode","repeat":"one","shuffle":false},"deviceId":"windows-me","type":"music:command"})",
          R"({"command":{"action":"resume"},"deviceId":"windows-me","type":"music:command"})"}));

  call("clear_session", "{}");
  EXPECT_EQ(take(), R"([{"payload":null,"type":"stop"}])") << "sign-out stops the local player";

  // Once the active device is this one again, controls queue locally.
  set_active_device("windows-me");
  call("audio_control", R"({"action":"next"})");
  EXPECT_EQ(take(), R"([{"payload":null,"type":"next"}])");
}

}  // namespace
}  // namespace qor
