/*
 * Starts record_arguments.exe, which sits next to this test binary, through WinLauncher. Files in
 * a shared folder show that the arguments arrive unchanged and that launch returns while the child
 * is still running.
 */
#include "platform/win/win_launcher.h"

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"
#include "platform/win/win_paths.h"
#include "win_test_support.h"

namespace qor::win {
namespace {

using testing::read_text;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_text;

// Polls every 20 ms for up to 3000 tries, about 60 s, which is the same limit the child uses for
// the release file.
bool wait_for(const std::filesystem::path& file) {
  for (int i = 0; i < 3000; ++i) {
    if (std::filesystem::exists(file)) {
      return true;
    }
    ::Sleep(20);
  }
  return false;
}

TEST(LauncherTest, ChildGetsTheArgumentsUnchangedAndIsNotWaitedFor) {
  TempDir dir;
  const std::filesystem::path folder = dir.path() / L"records ä";
  std::filesystem::create_directories(folder);
  // The child inherits this variable and writes its files into this folder, whose name has a space
  // and a non-ASCII character.
  ScopedEnv env(L"QOR_RECORD_DIR", folder.native());
  const auto child = WinPaths().executable_path()->parent_path() / L"record_arguments.exe";
  const std::vector<std::string> arguments = {"/S", "/UPDATE"};

  ASSERT_TRUE(WinLauncher().launch(child, arguments));
  // The child cannot finish before the release file exists, so a launcher that waited would not
  // have returned yet.
  ASSERT_TRUE(wait_for(folder / L"arguments.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder / L"done"));
  // The child writes a temporary file and renames it to arguments.txt, so once that file exists
  // its content is complete.
  EXPECT_EQ(read_text(folder / L"arguments.txt"), "/S\n/UPDATE\n");

  write_text(folder / L"release", "");
  EXPECT_TRUE(wait_for(folder / L"done"));
}

TEST(LauncherTest, MissingProgramIsTheSystemsError) {
  TempDir dir;
  const auto started = WinLauncher().launch(dir.path() / L"missing.exe", {});
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().empty());
}

}  // namespace
}  // namespace qor::win
