/*
 * Checks migrate_legacy_file, which copies one named file from a folder under the APPDATA variable
 * into the data folder when the data folder lacks it. The fixture points APPDATA at a non-ASCII
 * path inside a temporary root, so paths with such characters are exercised.
 */
#include "core/state/legacy_migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::FakeEnvironment;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class LegacyMigrationTest : public ::testing::Test {
 protected:
  LegacyMigrationTest() { env_.vars["APPDATA"] = (root_.path() / "Roaming ä").string(); }
  std::filesystem::path legacy(const char* name) const {
    return root_.path() / "Roaming ä" / "QOR CLUB" / name;
  }

  TempDir root_;
  FakeEnvironment env_;
  std::filesystem::path data_ = root_.path() / "data" / "club.qor.desktop";
};

TEST_F(LegacyMigrationTest, CopiesMissingFilesAndLeavesTheLegacyOnesInPlace) {
  write_text(legacy("session.json"), "S");
  write_text(legacy("settings.json"), "T");
  migrate_legacy_file(data_, "session.json", env_);
  migrate_legacy_file(data_, "settings.json", env_);
  EXPECT_EQ(read_text(data_ / "session.json"), "S");
  EXPECT_EQ(read_text(data_ / "settings.json"), "T");
  // The legacy copy stays in place, so migrating copies rather than moves.
  EXPECT_TRUE(std::filesystem::exists(legacy("session.json")));
}

// The sources are made 0644 and the umask fixed at 022, so the default copy gets 0666 & ~022 =
// 0644, while OwnerOnly must yield 0600 whatever the source mode.
TEST_F(LegacyMigrationTest, TheCopyTakesTheAccessAskedForNotTheLegacyMode) {
  write_text(legacy("session.json"), R"({"token":"t"})");
  write_text(legacy("settings.json"), "T");
  for (const char* name : {"session.json", "settings.json"}) {
    ASSERT_EQ(::chmod(legacy(name).c_str(), 0644), 0);
  }
  const mode_t old_mask = ::umask(022);
  migrate_legacy_file(data_, "session.json", env_, FileAccess::OwnerOnly);
  migrate_legacy_file(data_, "settings.json", env_);
  ::umask(old_mask);
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(read_text(data_ / "session.json"), R"({"token":"t"})");
  EXPECT_EQ(mode(data_ / "session.json"), 0600U);
  EXPECT_EQ(mode(data_ / "settings.json"), 0644U);
  // Exactly two entries means the copy's temporary file did not survive.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data_), {}), 2)
      << "no temporary file is left";
}

// A file one byte over kMaxStateFileBytes is skipped, as is a directory of the same name; neither
// leaves anything behind.
TEST_F(LegacyMigrationTest, AFileLongerThanAStateFileOrNotAFileIsNotCopied) {
  write_text(legacy("session.json"), std::string(kMaxStateFileBytes + 1, ' '));
  std::filesystem::create_directories(legacy("settings.json"));
  migrate_legacy_file(data_, "session.json", env_, FileAccess::OwnerOnly);
  migrate_legacy_file(data_, "settings.json", env_);
  EXPECT_FALSE(std::filesystem::exists(data_ / "session.json"));
  EXPECT_FALSE(std::filesystem::exists(data_ / "settings.json"));
}

// A target that already exists blocks the copy whatever its type, here a file and a directory.
TEST_F(LegacyMigrationTest, NeverReplacesAnExistingEntry) {
  write_text(legacy("session.json"), "newer");
  write_text(data_ / "session.json", "current");
  std::filesystem::create_directories(data_ / "settings.json");
  write_text(legacy("settings.json"), "T");
  migrate_legacy_file(data_, "session.json", env_);
  migrate_legacy_file(data_, "settings.json", env_);
  EXPECT_EQ(read_text(data_ / "session.json"), "current");
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "settings.json"));
}

// Without a legacy file the data folder is not even created, and without APPDATA an existing
// legacy file is not found.
TEST_F(LegacyMigrationTest, DoesNothingWithoutAppdataOrLegacyFile) {
  migrate_legacy_file(data_, "session.json", env_);
  EXPECT_FALSE(std::filesystem::exists(data_));
  write_text(legacy("session.json"), "S");
  env_.vars.erase("APPDATA");
  migrate_legacy_file(data_, "session.json", env_);
  EXPECT_FALSE(std::filesystem::exists(data_ / "session.json"));
}

}  // namespace
}  // namespace qor
