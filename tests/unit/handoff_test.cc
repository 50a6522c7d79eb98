/*
 * Checks the cross-device playback handoff: which device gets a control, what the site is told
 * after a snapshot, how received commands become queued player commands, how often audio states
 * are published, and how transfer messages are built. The fixture stores a recording outbox in the
 * state's live_outbox, so every outgoing message lands in outbox_->sent, and it opens the main
 * window that forwarded states are scripted into.
 */
#include "core/audio/handoff.h"

#include <gtest/gtest.h>

#include "core/audio/relay.h"
#include "core/context/main_window.h"
#include "fakes/fakes.h"
#include "fakes/player_commands.h"
#include "fakes/recording_outbox.h"

namespace qor {
namespace {

class HandoffTest : public ::testing::Test {
 protected:
  HandoffTest() {
    fake_.host.state = std::make_shared<AppState>(
        "/nonexistent", "", DesktopSettings{false, "windows-me", "Windows · DESK"});
    (void)fake_.host.state->live_outbox.with([&](auto& o) { o = outbox_; });
    (void)fake_.shell.create_window(WindowSpec{.label = "main"});
  }

  std::string queued() { return testing::take_queued_audio_commands(fake_).dump(); }
  // What the site's callback last received.
  std::string forwarded() {
    // Forwarded states reach the window through the UI queue, so it is run before the shell's last
    // call is read; what follows the fixed prefix is the JSON the site's callback parses.
    fake_.ui.run_all();
    const std::string& last = fake_.shell.calls.back();
    const std::string prefix =
        "call main " +
        main_page_script(
            "window.onAndroidAudioState&&window.onAndroidAudioState(JSON.parse(json));") +
        " with ";
    EXPECT_TRUE(last.starts_with(prefix)) << last;
    return last.substr(prefix.size());
  }

  testing::FakeHost fake_;
  std::shared_ptr<testing::RecordingOutbox> outbox_ = std::make_shared<testing::RecordingOutbox>();
};

// A control is built only when activeDeviceId is a non-empty string naming another device. This
// device, an empty or non-string id, a missing key, or a snapshot that is not an object all mean
// playing here. The message carries this device's id, not the target's.
TEST(HandoffDecisionTest, ControlsGoToAnotherActiveDeviceOnly) {
  const ThisDevice self{"me", "Me"};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"activeDeviceId":"phone"})",
       R"({"command":{"action":"seek","percent":40},"deviceId":"me","type":"music:command"})"},
      {R"({"activeDeviceId":"me"})", "here"},
      {R"({"activeDeviceId":""})", "here"},
      {R"({"activeDeviceId":7})", "here"},
      {R"({})", "here"},
      {R"([])", "here"},
      {R"(null)", "here"},
  };
  for (const auto& [snapshot, expected] : cases) {
    SCOPED_TRACE(snapshot);
    const auto message =
        control_for_active_device(Json::parse(snapshot), self, "seek", {{"percent", 40}});
    EXPECT_EQ(message ? message->dump() : "here", expected);
  }
}

TEST_F(HandoffTest, AnnouncesThisDeviceThenAsksForTheSnapshot) {
  announce_device(fake_.host);
  ASSERT_EQ(outbox_->sent.size(), 2U);
  EXPECT_EQ(outbox_->sent[0].dump(),
            R"({"canPlay":true,"deviceId":"windows-me","deviceName":"Windows · DESK",)"
            R"("deviceType":"windows","type":"music:hello"})");
  EXPECT_EQ(outbox_->sent[1].dump(), R"({"type":"music:get"})");
}

// last_audio_state is preset to {"local":true} so each row shows whose state was chosen: this
// device active, or no state key, falls back to the local one; another device's state replaces it;
// an explicit null is forwarded as null. A missing activeDeviceName and devices default to "" and
// [].
TEST_F(HandoffTest, SnapshotChoosesWhichStateTheSiteSees) {
  (void)fake_.host.state->last_audio_state.with([](Json& s) { s = {{"local", true}}; });
  struct Case {
    const char* snapshot;
    const char* site_sees;
  };
  const Case cases[] = {
      {R"({"activeDeviceId":"windows-me","state":{"remote":true}})",
       R"({"activeDeviceId":"windows-me","activeDeviceName":"","devices":[],"local":true,"thisDeviceId":"windows-me"})"},
      {R"({"activeDeviceId":"phone","activeDeviceName":"Phone","devices":[{"id":"phone"}],"state":{"remote":true}})",
       R"({"activeDeviceId":"phone","activeDeviceName":"Phone","devices":[{"id":"phone"}],"remote":true,"thisDeviceId":"windows-me"})"},
      {R"({"activeDeviceId":"phone"})",
       R"({"activeDeviceId":"phone","activeDeviceName":"","devices":[],"local":true,"thisDeviceId":"windows-me"})"},
      {R"({"activeDeviceId":"phone","state":null})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.snapshot);
    on_music_snapshot(fake_.host, Json::parse(c.snapshot));
    EXPECT_EQ(forwarded(), c.site_sees);
  }
}

// Another device is marked active first. Play and toggle both resume, seek without percent means
// 0, a non-numeric percent passes through as is, volume defaults to 100, mode carries the whole
// command, and an unknown action or a non-object command queues nothing.
TEST_F(HandoffTest, ReceivedCommandsPlayLocallyWithTheirDefaults) {
  on_music_snapshot(fake_.host, {{"activeDeviceId", "phone"}});
  const std::pair<const char*, const char*> cases[] = {
      {R"({"command":{"action":"play"}})", R"([{"payload":null,"type":"resume"}])"},
      {R"({"command":{"action":"toggle"}})", R"([{"payload":null,"type":"resume"}])"},
      {R"({"command":{"action":"previous"}})", R"([{"payload":null,"type":"previous"}])"},
      {R"({"command":{"action":"seek"}})", R"([{"payload":0,"type":"seek"}])"},
      {R"({"command":{"action":"seek","percent":"x"}})", R"([{"payload":"x","type":"seek"}])"},
      {R"({"command":{"action":"volume"}})", R"([{"payload":100,"type":"volume"}])"},
      {R"({"command":{"action":"mode","shuffle":true}})",
       R"([{"payload":{"action":"mode","shuffle":true},"type":"mode"}])"},
      {R"({"command":{"action":"dance"}})", "[]"},
      {R"({"command":"pause"})", "[]"},
      {R"({})", "[]"},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    on_music_command(fake_.host, Json::parse(message));
    EXPECT_EQ(queued(), expected);
  }
  EXPECT_TRUE(outbox_->sent.empty()) << "received commands are never routed on";

  on_music_deactivate(fake_.host);
  EXPECT_EQ(queued(), R"([{"payload":null,"type":"pause"}])");
  on_music_load(fake_.host, Json::parse(R"({"state":null})"));
  on_music_load(fake_.host, Json::parse(R"({})"));
  EXPECT_EQ(queued(), R"([{"payload":null,"type":"load-state"}])");
}

// Traced: 10000 goes out; 10200 and 10400 are under 600 ms later and dropped; 10600 is exactly 600
// later and goes. The claim at 10610 is sent at once and restarts the window, so 11000 (390 later)
// and 11209 (599) are dropped and 11210 (600) goes. A clock set back to 5000 is dropped too rather
// than reopening the window.
TEST_F(HandoffTest, UnclaimedStatesAreThinnedToOnePer600MsOfWallClock) {
  auto& clock = fake_.clock;
  const auto publish_at = [&](std::uint64_t at, bool claim = false) {
    clock.now = at;
    publish_audio_state(fake_.host, Json::object(), claim);
    return outbox_->sent.size();
  };
  EXPECT_EQ(publish_at(10'000), 1U);
  EXPECT_EQ(publish_at(10'200), 1U);
  EXPECT_EQ(publish_at(10'400), 1U);
  EXPECT_EQ(publish_at(10'600), 2U);
  EXPECT_EQ(publish_at(10'610, true), 3U) << "a claim goes out at once and restarts the window";
  EXPECT_EQ(publish_at(11'000), 3U);
  EXPECT_EQ(publish_at(5'000), 3U) << "clock set back";
  EXPECT_EQ(publish_at(11'209), 3U);
  EXPECT_EQ(publish_at(11'210), 4U);
}

// An empty target id is passed through as given. Once the settings lock is poisoned, transfer
// reports settings_lock and this_device falls back to the bare id "windows".
TEST_F(HandoffTest, TransferSendsTheTargetAsGiven) {
  ASSERT_TRUE(transfer_audio_to_device(fake_.host, ""));
  EXPECT_EQ(
      outbox_->sent.back().dump(),
      R"({"autoplay":true,"deviceId":"windows-me","targetDeviceId":"","type":"music:transfer"})");
  (void)fake_.host.state->settings.with(
      [](DesktopSettings&) -> void { throw std::runtime_error("x"); });
  EXPECT_EQ(transfer_audio_to_device(fake_.host, "d").error(), "settings_lock");
  EXPECT_EQ(this_device(*fake_.host.state).id, "windows");
}

}  // namespace
}  // namespace qor
