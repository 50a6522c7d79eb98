/*
 * Checks WinLoginItem, which adds and removes the user's Run value for the program through
 * reg.exe. A runner can be given to its constructor instead; it takes the argument list and
 * answers with an exit code or an error. The fixture's tests use the real registry under a unique
 * value name, and set_launch_at_login is checked to keep the Run value and settings.json in step.
 */
#include "platform/win/win_login_item.h"

#include <gtest/gtest.h>

#include "core/state/app_state.h"
#include "core/state/launch_at_login.h"
#include "core/util/utf8_path.h"
#include "fakes/temp_dir.h"
#include "platform/win/win_paths.h"
#include "win_test_support.h"

namespace qor::win {
namespace {

using testing::read_user_string;
using testing::TempDir;
using Outcome = LoginItem::Outcome;

const std::wstring kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class LoginItemTest : public ::testing::Test {
 protected:
  std::optional<std::wstring> run_value() const {
    return read_user_string(kRun, to_wide(name_).c_str());
  }

  // Every test in the run shares one registry, so the random suffix keeps tests from seeing each
  // other's value.
  std::string name_ = testing::unique_name("QOR CLUB test ");
  WinLoginItem login_{name_};
};

TEST_F(LoginItemTest, RegExeWritesTheQuotedPathAndDeletesIt) {
  const std::filesystem::path program = L"C:\\Program Files\\QOR CLUB ä\\qor-club.exe";
  ASSERT_EQ(login_.enable(program), Outcome::Done);
  EXPECT_EQ(run_value(), L"\"C:\\Program Files\\QOR CLUB ä\\qor-club.exe\"");

  ASSERT_EQ(login_.enable(L"D:\\moved\\qor-club.exe"), Outcome::Done);
  EXPECT_EQ(run_value(), L"\"D:\\moved\\qor-club.exe\"") << "a second enable replaces the path";

  EXPECT_EQ(login_.disable(), Outcome::Done);
  EXPECT_EQ(run_value(), std::nullopt);
  // When the value is already gone, reg.exe exits nonzero, and that comes back as Refused, not as
  // an error.
  EXPECT_EQ(login_.disable(), Outcome::Refused) << "reg.exe fails when there is no value";
}

TEST(LoginItemArgumentsTest, RegExeGetsExactlyItsArgumentListsAndItsExitCodeDecides) {
  std::vector<std::vector<std::wstring>> runs;
  // The runner returns whatever answer holds at the time of the call, so the later assignments
  // change what the next enable or disable sees.
  Result<DWORD> answer = DWORD{0};
  WinLoginItem login("QOR CLUB", [&](const std::vector<std::wstring>& arguments) {
    runs.push_back(arguments);
    return answer;
  });
  const std::wstring run_key = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

  EXPECT_EQ(login.enable(L"C:\\Program Files\\QOR CLUB\\qor-club.exe"), Outcome::Done);
  EXPECT_EQ(login.disable(), Outcome::Done);
  EXPECT_EQ(runs, (std::vector<std::vector<std::wstring>>{
                      {L"ADD", run_key, L"/v", L"QOR CLUB", L"/t", L"REG_SZ", L"/d",
                       L"\"C:\\Program Files\\QOR CLUB\\qor-club.exe\"", L"/f"},
                      {L"DELETE", run_key, L"/v", L"QOR CLUB", L"/f"}}));

  // Exit code 1 gives Refused, and a runner failure passes its text through as the error.
  answer = DWORD{1};
  EXPECT_EQ(login.enable(L"C:\\q.exe"), Outcome::Refused);
  answer = fail("The system cannot find the file specified.");
  EXPECT_EQ(login.disable().error(), "The system cannot find the file specified.");
}

TEST_F(LoginItemTest, SettingFollowsTheRunValueInTheRoamingFolder) {
  TempDir roaming;
  const auto data_dir = roaming.path() / path_from_utf8("Roaming Data ä") / L"club.qor.desktop";
  AppState state(data_dir, "", DesktopSettings{false, "windows-id", "Windows · PC"});
  const WinPaths paths;
  const auto file = data_dir / L"settings.json";

  ASSERT_TRUE(set_launch_at_login(state, paths, login_, true));
  EXPECT_EQ(run_value(), L"\"" + paths.executable_path()->native() + L"\"");
  EXPECT_EQ(testing::read_text(file),
            "{\n  \"launchAtLogin\": true,\n  \"musicDeviceId\": \"windows-id\",\n"
            "  \"musicDeviceName\": \"Windows · PC\"\n}");

  // In the second round the value is already gone and disable itself would give Refused, yet the
  // call still succeeds and saves the setting as false.
  for (const char* round : {"with a value", "without a value"}) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(set_launch_at_login(state, paths, login_, false));
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(testing::read_text(file),
              "{\n  \"launchAtLogin\": false,\n  \"musicDeviceId\": \"windows-id\",\n"
              "  \"musicDeviceName\": \"Windows · PC\"\n}");
  }
}

}  // namespace
}  // namespace qor::win
