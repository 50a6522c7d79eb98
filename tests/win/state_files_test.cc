// The state files in a roaming folder whose path has spaces and non-ASCII names, through the
// Windows variants of the atomic write and the environment.
#include <gtest/gtest.h>

#include "core/state/app_state.h"
#include "core/state/legacy_migration.h"
#include "core/state/session_store.h"
#include "core/state/settings.h"
#include "core/util/utf8_path.h"
#include "fakes/temp_dir.h"
#include "platform/win/win_environment.h"
#include "win_test_support.h"

namespace qor::win {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

class StateFilesTest : public ::testing::Test {
 protected:
  TempDir root_;
  // The path has a space and non-ASCII characters and is converted from UTF-8 with path_from_utf8.
  std::filesystem::path roaming_ = root_.path() / path_from_utf8("App Data ä 字");
  std::filesystem::path data_ = roaming_ / L"club.qor.desktop";
};

TEST_F(StateFilesTest, SettingsAndSessionRoundTripAndReplaceAtomically) {
  AppState state(data_, "", DesktopSettings{true, "windows-id", "Windows · ПК"});
  ASSERT_TRUE(save_settings(state));
  ASSERT_TRUE(save_settings(state)) << "replacing an existing file";
  EXPECT_EQ(read_text(data_ / L"settings.json"),
            settings_file_text(DesktopSettings{true, "windows-id", "Windows · ПК"}));
  EXPECT_EQ(load_settings(data_, WinEnvironment()),
            (DesktopSettings{true, "windows-id", "Windows · ПК"}));

  // The first token is replaced before anything reads it. Saving an empty token removes
  // session.json rather than writing an empty file.
  ASSERT_TRUE(save_session(state, " token \n"));
  ASSERT_TRUE(save_session(state, "token-2"));
  EXPECT_EQ(read_text(data_ / L"session.json"), "{\n  \"token\": \"token-2\"\n}");
  EXPECT_EQ(load_session(data_), "token-2");
  ASSERT_TRUE(save_session(state, ""));
  EXPECT_FALSE(std::filesystem::exists(data_ / L"session.json"));

  // A temporary file left behind by either atomic write would push the count above 1.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_),
                          std::filesystem::directory_iterator{}),
            1) << "only settings.json is left: no temporary files";
}

TEST_F(StateFilesTest, WriteIntoAMissingFolderFailsWithTheSystemsText) {
  // A file named blocker sits where a folder has to be created, so the save cannot make its data
  // folder and must report the system's message.
  write_text(roaming_ / L"blocker", "x");
  AppState blocked(roaming_ / L"blocker" / L"data", "", DesktopSettings{});
  const auto saved = save_settings(blocked);
  ASSERT_FALSE(saved);
  EXPECT_FALSE(saved.error().empty());
}

TEST_F(StateFilesTest, LegacyFilesComeFromTheFolderNamedByAppdata) {
  write_text(roaming_ / L"QOR CLUB" / L"session.json", R"({"token":"old"})");
  // Legacy files are looked up in a QOR CLUB folder under APPDATA, so pointing APPDATA at roaming_
  // makes the file written above the one that gets migrated.
  ScopedEnv appdata(L"APPDATA", roaming_.native());
  migrate_legacy_file(data_, "session.json", WinEnvironment());
  EXPECT_EQ(load_session(data_), "old");
}

}  // namespace
}  // namespace qor::win
