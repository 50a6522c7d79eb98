/*
 * Runs WinEnvironment and WinPaths against the real process environment and folders. Variables are
 * read as UTF-16 and returned as UTF-8, the device name is built from COMPUTERNAME, and the data
 * folder, temp folder and executable path are checked against what the system reports.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "core/state/settings.h"
#include "platform/win/win_environment.h"
#include "platform/win/win_paths.h"
#include "win_test_support.h"

namespace qor::win {
namespace {

using testing::ScopedEnv;

TEST(WinEnvironmentTest, ReadsUtf16AsUtf8AndTreatsBrokenTextAsUnset) {
  const WinEnvironment env;
  struct Case {
    const char* name;
    std::optional<std::wstring> value;
    std::optional<std::string> expected;
  };
  // An unpaired surrogate has no UTF-8 form, so such a value reads as unset rather than as altered
  // text. The 5000-character case checks that long values come back whole.
  const Case cases[] = {
      {"unset", std::nullopt, std::nullopt},
      {"ascii", L"DESK-7", "DESK-7"},
      {"non-ascii", L"ПК ü 字 \U0001F600", "ПК ü 字 \U0001F600"},
      {"long", std::wstring(5000, L'x'), std::string(5000, 'x')},
      {"unpaired surrogate", std::wstring(L"a\xD800z"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv set(L"QOR_TEST_VALUE", c.value);
    EXPECT_EQ(env.get("QOR_TEST_VALUE"), c.expected);
  }
}

TEST(WinEnvironmentTest, DeviceNameComesFromComputerNameOrPc) {
  const WinEnvironment env;
  {
    ScopedEnv name(L"COMPUTERNAME", L"ПК-1");
    EXPECT_EQ(new_device_identity(env)->name, "Windows · ПК-1");
  }
  // ScopedEnv removes the variable when it ends, so COMPUTERNAME is already gone after the inner
  // block; this line makes the unset case explicit.
  ScopedEnv unset(L"COMPUTERNAME", std::nullopt);
  EXPECT_EQ(new_device_identity(env)->name, "Windows · PC");
}

TEST(WinPathsTest, ResolvesTheRoamingFolderTempFolderAndThisExecutable) {
  const WinPaths paths;
  const auto data_dir = paths.data_dir();
  ASSERT_TRUE(data_dir);
  EXPECT_EQ(data_dir->filename(), L"club.qor.desktop");
  // APPDATA names the same roaming folder the known-folder service gives.
  const auto appdata = WinEnvironment().get("APPDATA");
  ASSERT_TRUE(appdata);
  EXPECT_TRUE(std::filesystem::equivalent(data_dir->parent_path(), to_wide(*appdata)));

  const auto temp = paths.temp_dir();
  ASSERT_TRUE(temp);
  EXPECT_TRUE(std::filesystem::is_directory(*temp));
  // The temp folder comes back without a trailing backslash.
  EXPECT_NE(temp->native().back(), L'\\');

  const auto executable = paths.executable_path();
  ASSERT_TRUE(executable);
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_EQ(executable->filename(), L"win_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*executable));
}

}  // namespace
}  // namespace qor::win
