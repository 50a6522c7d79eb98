/*
 * Checks the streaming SHA-256 hasher and its file helper. update calls may split the input at any
 * point, and a missing file gives an empty result.
 */
#include "core/util/sha256.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/temp_dir.h"

namespace qor {
namespace {

TEST(Sha256Test, KnownDigestsInPieces) {
  Sha256 empty;
  EXPECT_EQ(empty.hex_digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 pieces;
  pieces.update("a");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex_digest(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, FileDigestAndMissingFile) {
  testing::TempDir dir;
  const auto path = dir.path() / "file";
  std::ofstream(path, std::ios::binary) << std::string(200000, 'x');
  Sha256 expected;
  // The file digest must equal the digest of the same 200000 bytes passed in one update.
  expected.update(std::string(200000, 'x'));
  EXPECT_EQ(sha256_file(path).value_or(""), expected.hex_digest());
  EXPECT_FALSE(sha256_file(dir.path() / "missing"));
}

}  // namespace
}  // namespace qor
