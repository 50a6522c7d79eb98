/*
 * Checks the Debian package checks used for updates. check_deb_fields compares a package's name,
 * version and architecture with exact expected strings. check_deb_package reads a .deb from disk
 * and checks it against the machine architecture from dpkg_architecture. A file that cannot be
 * read as a package gives update_package_invalid; a readable package that does not match gives
 * update_package_mismatch.
 */
#include "core/update/deb_package.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/deb_builder.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

TEST(DebPackageTest, FieldsMustNameThisPackageVersionAndMachine) {
  struct Case {
    DebFields fields;
    bool accepted;
  };
  // Matching is exact for each field, so a longer name, an epoch-prefixed version, another
  // architecture or "all" is refused.
  const Case cases[] = {
      {{"qor-club-desktop", "0.3.0", "amd64"}, true},
      {{"qor-club-desktop-extra", "0.3.0", "amd64"}, false},
      {{"other", "0.3.0", "amd64"}, false},
      {{"qor-club-desktop", "0.3.1", "amd64"}, false},
      {{"qor-club-desktop", "1:0.3.0", "amd64"}, false},
      {{"qor-club-desktop", "0.3.0", "arm64"}, false},
      {{"qor-club-desktop", "0.3.0", "all"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields.package + " " + c.fields.version + " " + c.fields.architecture);
    const auto checked = check_deb_fields(c.fields, "0.3.0", "amd64");
    EXPECT_EQ(checked ? "" : checked.error(), c.accepted ? "" : "update_package_mismatch");
  }
}

TEST(DebPackageTest, ReadsARealPackage) {
  testing::TempDir temp;
  const auto architecture = dpkg_architecture();
  ASSERT_TRUE(architecture) << architecture.error();
  EXPECT_FALSE(architecture->empty());
  EXPECT_EQ(architecture->find('\n'), std::string::npos);

  // The path holds a space, a semicolon and $(x), so the test fails if the path is split or
  // expanded on its way to the reader.
  const auto deb = temp.path() / "a b;$(x).deb";
  ASSERT_TRUE(testing::build_deb(deb, "qor-club-desktop", "0.3.0", *architecture));
  EXPECT_EQ(read_deb_fields(deb).value_or(DebFields{}),
            (DebFields{"qor-club-desktop", "0.3.0", *architecture}));
  EXPECT_TRUE(check_deb_package(deb, "0.3.0"));
  EXPECT_EQ(check_deb_package(deb, "0.3.1").error(), "update_package_mismatch");

  const auto junk = temp.path() / "junk.deb";
  std::ofstream(junk) << "not a package";
  EXPECT_FALSE(read_deb_fields(junk));
  EXPECT_EQ(check_deb_package(junk, "0.3.0").error(), "update_package_invalid");
  EXPECT_EQ(check_deb_package(temp.path() / "missing.deb", "0.3.0").error(),
            "update_package_invalid");
}

}  // namespace
}  // namespace qor
