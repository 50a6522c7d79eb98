/*
 * Checks debian_version_order against a table of pairs, both ways round, and cross-checks each
 * pair with the system's dpkg when it is installed. Invalid versions make is_debian_version false
 * and make debian_version_order give an empty result on either side. is_newer_version is checked
 * for both update kinds, which can disagree on the same version string.
 */
#include "core/update/debian_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/update/manifest.h"

namespace qor {
namespace {

constexpr const char* kDpkg = "/usr/bin/dpkg";

// What dpkg itself says of `a op b`, op one of lt, eq, gt. The table's versions hold no
// character a shell would read.
bool dpkg_says(const std::string& a, const char* op, const std::string& b) {
  const std::string command =
      std::string(kDpkg) + " --compare-versions '" + a + "' " + op + " '" + b + "' 2>/dev/null";
  // dpkg --compare-versions exits 0 when the relation holds, and std::system then returns 0; any
  // other outcome, a failing run included, reads as false.
  return std::system(command.c_str()) == 0;
}

TEST(DebianVersionTest, OrdersAsDpkgDoes) {
  using std::strong_ordering;
  struct Case {
    const char* a;
    const char* b;
    strong_ordering order;
  };
  const Case cases[] = {
      // A hyphen starts the revision: 0.2-3 is upstream 0.2, older than 0.2.2.
      {"0.2.2", "0.2-3", strong_ordering::greater},
      {"0.2.2-beta", "0.2.2", strong_ordering::greater},
      {"1.0", "1.0-0", strong_ordering::equal},
      {"1.0", "1.0.0", strong_ordering::less},
      {"1.01", "1.1", strong_ordering::equal},
      {"1.10", "1.9", strong_ordering::greater},
      {"10.0", "9.99999999999999999999999", strong_ordering::greater},
      {"1.000000000000000000000000002", "1.1", strong_ordering::greater},
      // "~" sorts before everything, the end included; letters before other characters.
      {"1.0~rc1", "1.0", strong_ordering::less},
      {"1.0~rc1~1", "1.0~rc1", strong_ordering::less},
      {"1.0~~", "1.0~", strong_ordering::less},
      {"1.0", "1.0+b1", strong_ordering::less},
      {"1.0a", "1.0", strong_ordering::greater},
      {"1.0a", "1.0.", strong_ordering::less},
      {"1.0A", "1.0a", strong_ordering::less},
      {"1.0+", "1.0.", strong_ordering::less},
      {"2.0-1", "2.0-1~bpo1", strong_ordering::greater},
      {"1.0-1ubuntu1", "1.0-1", strong_ordering::greater},
      // The last hyphen starts the revision.
      {"1.0-a-b", "1.0-a-c", strong_ordering::less},
      {"1.0-2-1", "1.0-10", strong_ordering::greater},
      // The epoch first; none is 0.
      {"1:0.1", "2.0", strong_ordering::greater},
      {"0:1.0", "1.0", strong_ordering::equal},
      {"2:1.0", "10:0.1", strong_ordering::less},
      {"1:1:1", "1:1:0", strong_ordering::greater},
  };
  // Without an executable dpkg, the table alone decides.
  const bool oracle = ::access(kDpkg, X_OK) == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(debian_version_order(c.a, c.b), c.order);
    // Swapping the arguments must reverse the order: 0 <=> less is greater, and equal stays equal.
    EXPECT_EQ(debian_version_order(c.b, c.a), 0 <=> c.order);
    if (oracle) {
      const char* op = c.order == strong_ordering::less      ? "lt"
                       : c.order == strong_ordering::greater ? "gt"
                                                             : "eq";
      EXPECT_TRUE(dpkg_says(c.a, op, c.b)) << "dpkg disagrees";
    }
  }
}

TEST(DebianVersionTest, RefusesWhatDpkgWouldNotTakeAsItIs) {
  // The epoch must fit a signed 32-bit integer, so 2147483648 is refused and 2147483647 accepted.
  // Also refused: stray characters, empty parts around : or -, and a colon or underscore in the
  // revision.
  for (const char* bad : {"", "v1.0", "-1", "1.0-", "a:1.0", ":1.0", "1:", "1.0 ", " 1.0", "1.0_1",
                          "1.0-1:2", "1.0-1_1", "2147483648:1", "1.0/2", "1,0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_debian_version(bad));
    EXPECT_FALSE(debian_version_order(bad, "1.0"));
    EXPECT_FALSE(debian_version_order("1.0", bad));
  }
  for (const char* good : {"0", "1.0", "2147483647:1", "1.0-1", "1.0+dfsg~rc1-0.1~bpo", "1:2:3"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(is_debian_version(good));
  }
}

TEST(DebianVersionTest, ThePackageGoesByDpkgAndTheInstallerByItsOwnOrder) {
  struct Case {
    const char* latest;
    bool newer_installer;
    bool newer_package;
  };
  // From 0.2.2, 0.2-3 is newer to the installer but older to dpkg, which reads -3 as a revision.
  // 0.2.2-beta is the reverse. v0.2.3 is newer only to the installer, since it is no Debian
  // version.
  const Case cases[] = {
      {"0.2.3", true, true},       {"0.2-3", true, false},    {"0.2.2-beta", false, true},
      {"0.2.2~rc1", false, false}, {"0.2.3~rc1", true, true}, {"v0.2.3", true, false},
      {"0.2.2", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    EXPECT_EQ(is_newer_version("0.2.2", c.latest, UpdatePackage::WindowsInstaller),
              c.newer_installer);
    EXPECT_EQ(is_newer_version("0.2.2", c.latest, UpdatePackage::DebianPackage), c.newer_package);
  }
}

}  // namespace
}  // namespace qor
