/*
 * Checks set_launch_at_login, which asks the login-item service to enable or disable starting with
 * the given executable, then stores the choice in memory and in settings.json. The fixture gives
 * each test its own data folder and a fake login item that records each call and returns a preset
 * answer.
 */
#include "core/state/launch_at_login.h"

#include <gtest/gtest.h>

#include "core/state/app_state.h"
#include "fakes/fakes.h"
#include "fakes/login_item_fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::FakeLoginItem;
using testing::FakePaths;
using testing::read_text;
using testing::TempDir;
using testing::write_text;
using Outcome = LoginItem::Outcome;

class LaunchAtLoginTest : public ::testing::Test {
 protected:
  // The path contains a space, and the recorded call shows it passed whole.
  LaunchAtLoginTest() { paths_.executable = std::filesystem::path("/opt/QOR CLUB/qor-club"); }

  bool setting() {
    return state_.settings.with([](const DesktopSettings& s) { return s.launch_at_login; }).value();
  }
  std::filesystem::path file() const { return dir_.path() / "settings.json"; }

  TempDir dir_;
  AppState state_{dir_.path(), "", DesktopSettings{false, "windows-id", "Windows · PC"}};
  FakePaths paths_;
  FakeLoginItem login_;
};

// Only Done, or Refused when disabling, saves the new value. A refused enable becomes
// autostart_registry_failed, and a service that cannot run passes its own message on; both leave
// memory and file at the starting value.
TEST_F(LaunchAtLoginTest, LoginEntryOutcomeDecidesWhatIsSaved) {
  struct Case {
    const char* name;
    bool start;
    bool enabled;
    Result<Outcome> answer;
    Result<void> result;
    bool saved;
  };
  const Case cases[] = {
      {"enable done", false, true, Outcome::Done, {}, true},
      {"enable refused", false, true, Outcome::Refused, fail("autostart_registry_failed"), false},
      {"enable cannot run", false, true, fail("Access is denied."), fail("Access is denied."),
       false},
      {"disable done", true, false, Outcome::Done, {}, true},
      {"disable refused, e.g. no entry", true, false, Outcome::Refused, {}, true},
      {"disable cannot run", true, false, fail("cannot start"), fail("cannot start"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file each round makes its presence show whether this round saved.
    std::filesystem::remove(file());
    (void)state_.settings.with([&](DesktopSettings& s) { s.launch_at_login = c.start; });
    login_.calls.clear();
    login_.answer = c.answer;

    EXPECT_EQ(set_launch_at_login(state_, paths_, login_, c.enabled), c.result);

    ASSERT_EQ(login_.calls.size(), 1U);
    EXPECT_EQ(login_.calls[0], c.enabled ? "enable /opt/QOR CLUB/qor-club" : "disable");
    EXPECT_EQ(setting(), c.saved ? c.enabled : c.start);
    if (c.saved) {
      EXPECT_EQ(read_text(file()),
                settings_file_text(DesktopSettings{c.enabled, "windows-id", "Windows · PC"}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(file()));
    }
  }
}

// Without a known executable the service is never asked, for enable and disable alike.
TEST_F(LaunchAtLoginTest, UnknownExecutableChangesNothing) {
  paths_.executable = fail("no such process image");
  for (const bool enabled : {true, false}) {
    EXPECT_EQ(set_launch_at_login(state_, paths_, login_, enabled), fail("no such process image"));
  }
  EXPECT_TRUE(login_.calls.empty());
  EXPECT_FALSE(setting());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The login entry is changed before the settings lock is taken, so a poisoned lock is reported
// after that one call and no file is written.
TEST_F(LaunchAtLoginTest, PoisonedLockIsReportedAfterTheEntryChanged) {
  (void)state_.settings.with([](DesktopSettings&) -> void { throw std::runtime_error("x"); });
  EXPECT_EQ(set_launch_at_login(state_, paths_, login_, true), fail("settings_lock"));
  EXPECT_EQ(login_.calls.size(), 1U);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(LaunchAtLoginTest, UnwritableFileKeepsTheEntryAndTheInMemorySetting) {
  write_text(dir_.path() / "file", "x");
  // The data folder lies under a regular file, so saving must fail; the entry call and the
  // in-memory true both stay.
  AppState blocked(dir_.path() / "file" / "data", "", DesktopSettings{});
  const auto result = set_launch_at_login(blocked, paths_, login_, true);
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(login_.calls.size(), 1U);
  EXPECT_TRUE(
      blocked.settings.with([](const DesktopSettings& s) { return s.launch_at_login; }).value());
}

}  // namespace
}  // namespace qor
