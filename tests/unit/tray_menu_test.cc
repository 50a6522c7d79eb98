/*
 * Tests the tray menu from its item list through to what choosing an item does. The fixture points
 * a fake host at a temporary settings folder and a fixed executable path, then starts it through
 * the full startup sequence. Items are fired by id through the tray spec's own handler, and the
 * effects are read back from the fakes: login-item calls, queued audio commands, shell calls and
 * exit state. Startup with a failing tray and with a saved launch-at-login setting is checked on a
 * second, separate host.
 */
#include "core/host/tray_menu.h"

#include <gtest/gtest.h>

#include "core/audio/relay.h"
#include "core/context/main_window.h"
#include "core/host/startup.h"
#include "fakes/fakes.h"
#include "fakes/full_startup.h"
#include "fakes/player_commands.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

class TrayMenuTest : public ::testing::Test {
 protected:
  // Settings are written into the temporary folder, and the executable path is fixed so login-item
  // calls can be compared as exact strings.
  TrayMenuTest() {
    fake_.paths.dir = dir_.path();
    fake_.paths.executable = std::filesystem::path("/opt/qor/qor-club-desktop");
  }
  // A failed ASSERT inside a helper returns only from the helper, not from the calling test.
  void start() { ASSERT_TRUE(testing::start_fully(fake_)); }
  // Calls the same handler a tray click would, through the tray spec, so it needs start() to have
  // run first.
  void choose(std::string_view id) { fake_.tray.spec->on_item(id); }
  // Serialises the queued audio commands as JSON text, so a whole sequence of commands compares as
  // one string.
  std::string queued() { return testing::take_queued_audio_commands(fake_).dump(); }

  testing::TempDir dir_;
  testing::FakeHost fake_;
};

TEST_F(TrayMenuTest, MenuListsItsItemsInOrderWithTheAutostartMarkChosenAtStart) {
  std::vector<std::string> labels;
  // With true the autostart item carries its check mark; separators are entries with an empty id
  // and label, so they read "=".
  for (const auto& item : tray_menu_items(true)) {
    labels.push_back(item.id + "=" + item.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"open=Открыть QOR CLUB", "=",
                                              "play_pause=Воспроизвести / пауза",
                                              "previous=Предыдущий трек", "next=Следующий трек",
                                              "=", "autostart=✓ Запускать вместе с Windows",
                                              "update=Проверить обновления", "=", "quit=Выйти"}));
  // Index 6 is the autostart entry in the list above; with false, only the mark prefix is absent.
  EXPECT_EQ(tray_menu_items(false)[6].label, "Запускать вместе с Windows");

  start();
  EXPECT_EQ(fake_.tray.spec->tooltip, "QOR CLUB");
  EXPECT_EQ(fake_.tray.spec->activate_item, "open");
  // The first choice enables launch at login with the executable path and writes the choice to
  // settings.json.
  choose("autostart");
  EXPECT_EQ(fake_.login_item.calls, (std::vector<std::string>{"enable /opt/qor/qor-club-desktop"}));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "settings.json"));
  EXPECT_EQ(fake_.tray.spec->menu[6].label, "Запускать вместе с Windows")
      << "the label changes at the next start only";
  // The second choice turns it off again; the disable call carries no path.
  choose("autostart");
  EXPECT_EQ(fake_.login_item.calls.back(), "disable");
}

TEST_F(TrayMenuTest, ItemsAndMediaKeysDriveThePlayerAndTheWindow) {
  // Stop is marked as held elsewhere, so its registration is skipped and three keys remain.
  fake_.hotkeys.taken = {MediaKey::Stop};
  start();
  EXPECT_EQ(fake_.hotkeys.registered.size(), 3U) << "a key held elsewhere is skipped";

  choose("play_pause");
  fake_.hotkeys.registered.at(MediaKey::Next)();
  choose("previous");
  (void)report_audio_state(fake_.host, {{"isPlaying", true}});
  fake_.hotkeys.registered.at(MediaKey::PlayPause)();
  choose("bogus");
  EXPECT_EQ(queued(), R"([{"payload":null,"type":"resume"},{"payload":null,"type":"next"},)"
                      R"({"payload":null,"type":"previous"},{"payload":null,"type":"pause"}])");

  (void)fake_.shell.hide("main");
  fake_.shell.calls.clear();
  choose("update");
  // The update work is posted to the UI thread and runs only here.
  fake_.ui.run_all();
  EXPECT_TRUE(fake_.shell.windows.at("main").visible);
  const auto& calls = fake_.shell.calls;
  // The search for the eval starts at the focus call, so the check script must come after the
  // window is focused.
  const auto focus = std::ranges::find(calls, "focus main");
  EXPECT_NE(
      std::find(focus, calls.end(),
                "eval main " +
                    main_page_script("window.QORDesktop&&window.QORDesktop.checkForUpdates();")),
      calls.end())
      << "the check runs once the window is forward";

  choose("quit");
  EXPECT_EQ(fake_.shell.exit_code, 0);
  EXPECT_TRUE(fake_.host.state->quitting);
}

TEST_F(TrayMenuTest, StartupFailsWithoutATrayAndReappliesLaunchAtLogin) {
  // launchAtLogin is saved before start, so startup reapplies it with one enable call.
  testing::write_text(
      dir_.path() / "settings.json",
      R"({"launchAtLogin":true,"musicDeviceId":"windows-1","musicDeviceName":"n"})");
  start();
  EXPECT_EQ(fake_.login_item.calls, (std::vector<std::string>{"enable /opt/qor/qor-club-desktop"}));

  // A second host on the same folder whose tray creation fails: startup reports itself handled,
  // but it exits with the failure status and the runtime never starts.
  testing::FakeHost broken;
  broken.paths.dir = dir_.path();
  broken.tray.fail_create = true;
  ASSERT_TRUE(testing::start_fully(broken));
  EXPECT_EQ(broken.shell.exit_code, kStartupFailedStatus);
  EXPECT_EQ(broken.runtime.starts, 0);
}

}  // namespace
}  // namespace qor
