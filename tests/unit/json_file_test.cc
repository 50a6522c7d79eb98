/*
 * Checks the capped file reader, the size- and depth-limited JSON loader, and the removal of
 * temporary files left by interrupted atomic writes.
 */
#include "core/util/json_file.h"

#include <gtest/gtest.h>

#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::TempDir;
using testing::write_text;

// The cap is inclusive: a 5-byte file reads under cap 5 but gives nullopt under cap 4; an empty
// file reads as "" even with cap 0, and missing paths and directories give nullopt.
TEST(ReadFileCappedTest, ReadsUpToTheCapAndNoMore) {
  TempDir dir;
  write_text(dir.path() / "f", "12345");
  EXPECT_EQ(read_file_capped(dir.path() / "f", 5), "12345");
  EXPECT_EQ(read_file_capped(dir.path() / "f", 4), std::nullopt);
  write_text(dir.path() / "empty", "");
  EXPECT_EQ(read_file_capped(dir.path() / "empty", 0), "");
  EXPECT_EQ(read_file_capped(dir.path() / "missing", 5), std::nullopt);
  std::filesystem::create_directories(dir.path() / "folder");
  EXPECT_EQ(read_file_capped(dir.path() / "folder", 5), std::nullopt);
}

TEST(LoadJsonFileTest, RefusesFilesPastTheSizeOrDepthLimit) {
  TempDir dir;
  const auto file = dir.path() / "state.json";
  // {"a":"<spaces>"}, `size` bytes long.
  const auto padded = [](std::size_t size) {
    // The prefix {"a":" is 6 bytes and the closing "} is 2, hence size - 8 spaces; size must be at
    // least 8.
    return R"({"a":")" + std::string(size - 8, ' ') + "\"}";
  };
  write_text(file, padded(kMaxStateFileBytes));
  EXPECT_TRUE(load_json_file(file));
  write_text(file, padded(kMaxStateFileBytes + 1));
  EXPECT_FALSE(load_json_file(file));
  write_text(file, std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_FALSE(load_json_file(file));
}

// Only names of the form <name>.tmp-<16 lowercase hex digits>, with nothing after and directly
// inside the folder, are removed; each kept name misses that form in one way, and the copy in a
// subfolder shows there is no recursion.
TEST(RemoveInterruptedWritesTest, RemovesOnlyTheTemporaryFilesOfAtomicWrites) {
  TempDir dir;
  // atomic_write_temp_path has to produce a name in that form, or a write cut short would leave
  // its file behind.
  const auto left = atomic_write_temp_path(dir.path() / "session.json");
  const char* removed[] = {"settings.json.tmp-0123456789abcdef", "x.tmp-ffffffffffffffff"};
  const char* kept[] = {
      "session.json",
      "notes.tmp-0123",              // too short
      "x.tmp-0123456789ABCDEF",      // not our digits
      ".tmp-0123456789abcdef",       // no name before it
      "x.tmp-0123456789abcdef.bak",  // something after it
      "x_tmp-0123456789abcdef",      // another marker
  };
  write_text(left, "{");
  for (const char* name : removed) {
    write_text(dir.path() / name, "{");
  }
  for (const char* name : kept) {
    write_text(dir.path() / name, "{");
  }
  write_text(dir.path() / "sub" / "session.json.tmp-0123456789abcdef", "{");

  remove_interrupted_writes(dir.path());
  EXPECT_FALSE(std::filesystem::exists(left)) << left;
  for (const char* name : removed) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / name)) << name;
  }
  for (const char* name : kept) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub" / "session.json.tmp-0123456789abcdef"))
      << "subfolders are left alone";
  // A missing folder is tolerated without throwing.
  remove_interrupted_writes(dir.path() / "missing");
}

}  // namespace
}  // namespace qor
