/*
 * Tests the update manifest from text to download: read_manifest turns JSON into an
 * UpdateManifest, validate_manifest checks it against a list of allowed hosts, and
 * compare_versions and update_available decide whether it is offered. The file-name and URL
 * helpers then name what is fetched. Reading accepts key aliases, trims values and lowercases
 * checksums. It refuses duplicates, wrong types, non-object or malformed text and deep nesting.
 * Validation returns the text of the first check that fails. Debian package keys are read only for
 * the Debian package kind.
 */
#include <gtest/gtest.h>

#include "core/update/manifest.h"

namespace qor {
namespace {

// 64 hex digits, the only checksum length that passes validation (63 and 65 fail below).
const std::string kSum(64, 'a');

// Builds a minimal manifest that passes validation, around the given setup URL.
std::string with_url(const std::string& url) {
  return R"({"version":"0.3.0","setupUrl":")" + url + R"(","sha256":")" + kSum + R"("})";
}

TEST(UpdateManifestTest, KeysAliasesDuplicatesAndTypes) {
  const UpdateManifest expected{.version = "0.3.0",
                                .setup_url = "https://app.qor.club/s.exe",
                                .notes = "n",
                                .sha256 = kSum,
                                .mandatory = true};
  // The same manifest under three spellings: the primary keys; the aliases plus an unknown key "x"
  // that is ignored; and the snake_case setup_url.
  for (const auto* keys : {R"({"version":"0.3.0","setupUrl":"https://app.qor.club/s.exe",
                                "notes":"n","sha256":"SUM","mandatory":true})",
                           R"({"version":"0.3.0","installerUrl":"https://app.qor.club/s.exe",
                                "releaseNotes":"n","setupSha256":"SUM","mandatory":true,"x":[1]})",
                           R"({"version":"0.3.0","setup_url":"https://app.qor.club/s.exe",
                                "notes":"n","sha256":"SUM","mandatory":true})"}) {
    SCOPED_TRACE(keys);
    std::string text = keys;
    // The "SUM" marker keeps the literals short; only its first occurrence is replaced with the
    // 64-digit checksum.
    text.replace(text.find("SUM"), 3, kSum);
    auto manifest = read_manifest(text);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(*manifest, expected);
  }

  // Only version is required; every other field takes its default.
  const auto defaults = read_manifest(R"({"version":"1"})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(*defaults, UpdateManifest{.version = "1"});

  // A field given twice, under one key or under an alias, or of the wrong type; no version.
  for (const auto* broken : {
           R"({"version":"1","setupUrl":"a","installerUrl":"a"})",
           R"({"version":"1","notes":"a","releaseNotes":"a"})",
           R"({"version":"1","sha256":"a","setupSha256":"a"})",
           R"({"version":"1","version":"2"})",
           R"({"version":1})",
           R"({"version":"1","mandatory":"true"})",
           R"({"version":"1","notes":null})",
           R"({"version":"1","setupUrl":7})",
           R"({"setupUrl":"a"})",
           R"(["version"])",
           R"({"version":"1")",
           R"({"version":"1","x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})",
       }) {
    // These cases cover: a field given twice under one key or under an alias; a numeric version; a
    // string mandatory flag; null notes; a numeric URL; no version; a top-level array;
    // unterminated text; and twenty levels of nesting.
    SCOPED_TRACE(broken);
    EXPECT_FALSE(read_manifest(broken));
  }
  // A repeated key anywhere makes the text malformed to this reader.
  EXPECT_FALSE(read_manifest(R"({"version":"1","x":{"a":1,"a":2}})"));
}

TEST(UpdateManifestTest, Normalisation) {
  // Spaces, tabs and newlines around version, URL and checksum are trimmed. The checksum's
  // uppercase 'A's become lowercase, so it equals kSum. Notes keep their spaces.
  auto manifest = read_manifest(R"({"version":"  0.3.0\n","setupUrl":" https://app.qor.club/s ",
      "notes":"  keep  ","sha256":"  )" +
                                std::string(64, 'A') + R"(\t"})");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->version, "0.3.0");
  EXPECT_EQ(manifest->setup_url, "https://app.qor.club/s");
  EXPECT_EQ(manifest->notes, "  keep  ");
  EXPECT_EQ(manifest->sha256, kSum);
  EXPECT_TRUE(validate_manifest(*manifest, {"app.qor.club", "qor.club", "www.qor.club"}));
}

TEST(UpdateManifestTest, ValidationTextsInOrder) {
  const service::Hosts hosts{"app.qor.club", "qor.club", "www.qor.club"};
  struct Case {
    UpdateManifest manifest;
    const char* error;  // empty: valid
  };
  const UpdateManifest ok{
      .version = "1.0", .setup_url = "https://app.qor.club/s.exe", .sha256 = kSum};
  // Copies the valid manifest and applies one change, so each case differs from a passing manifest
  // only where stated.
  auto with = [&](auto change) {
    UpdateManifest m = ok;
    change(m);
    return m;
  };
  // The checks run in order: manifest_invalid (empty or path-like version, empty URL), then
  // url_invalid (unparseable or relative), then url_not_allowed (not https, a foreign host, a
  // non-default port, user info before the host, backslashes), then missing_sha256 (not exactly 64
  // hex digits). For example, "../../x" with an empty checksum yields manifest_invalid. An
  // explicit :443, an uppercase host, a query and a fragment all pass.
  const Case cases[] = {
      {ok, ""},
      {with([](auto& m) { m.setup_url = "https://qor.club:443/s.exe"; }), ""},
      {with([](auto& m) { m.setup_url = "https://WWW.qor.club/s.exe?x=1#notes"; }), ""},
      {with([](auto& m) { m.setup_url = "https:\\\\evil.test\\s.exe"; }), "update_url_not_allowed"},
      {with([](auto& m) { m.setup_url = "https://app.qor.club@evil.test/s.exe"; }),
       "update_url_not_allowed"},
      // Each check wins over the ones after it.
      {with([](auto& m) { m.version = "", m.setup_url = "nonsense", m.sha256 = ""; }),
       "update_manifest_invalid"},
      {with([](auto& m) { m.setup_url = "", m.sha256 = ""; }), "update_manifest_invalid"},
      {with([](auto& m) { m.version = "../../x", m.sha256 = ""; }), "update_manifest_invalid"},
      {with([](auto& m) { m.setup_url = "not a url", m.sha256 = ""; }), "update_url_invalid"},
      {with([](auto& m) { m.setup_url = "/relative/s.exe"; }), "update_url_invalid"},
      {with([](auto& m) { m.setup_url = "http://app.qor.club/s.exe", m.sha256 = ""; }),
       "update_url_not_allowed"},
      {with([](auto& m) { m.setup_url = "https://evil.test/s.exe"; }), "update_url_not_allowed"},
      {with([](auto& m) { m.setup_url = "https://app.qor.club:8443/s.exe"; }),
       "update_url_not_allowed"},
      {with([](auto& m) { m.setup_url = "https://app.qor.club.evil.test/s.exe"; }),
       "update_url_not_allowed"},
      {with([](auto& m) { m.sha256 = std::string(63, 'a'); }), "update_manifest_missing_sha256"},
      {with([](auto& m) { m.sha256 = std::string(65, 'a'); }), "update_manifest_missing_sha256"},
      {with([](auto& m) { m.sha256 = std::string(63, 'a') + "g"; }),
       "update_manifest_missing_sha256"},
      {with([](auto& m) { m.sha256 = ""; }), "update_manifest_missing_sha256"},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the trace joins the three fields to identify a failure.
    SCOPED_TRACE(c.manifest.version + " " + c.manifest.setup_url + " " + c.manifest.sha256);
    const auto valid = validate_manifest(c.manifest, hosts);
    // Success maps to "", so passing and failing cases compare the same way.
    EXPECT_EQ(valid ? "" : valid.error(), c.error);
  }
  // A manifest read through with_url passes validation end to end.
  EXPECT_TRUE(validate_manifest(*read_manifest(with_url("https://app.qor.club/s.exe")), hosts));
}

TEST(UpdateManifestTest, VersionComparison) {
  struct Case {
    const char* latest;
    bool newer;
  };
  // compare_versions(current, latest) is true when latest is newer. Per this table: a leading "v"
  // is ignored, and missing trailing segments count as zero ("0.2" and "0.2.2.0.0" are not newer).
  // An empty string, a trailing dot, letters only, or a leading zero such as "02" are not newer.
  // "0.2.3a4" is newer. "-beta" is not newer, while "-rc1" and "+build7" are.
  const Case cases[] = {
      {"0.2.3", true},
      {"0.2.10", true},
      {"0.3", true},
      {"1", true},
      {"0.2.2.1", true},
      {"v0.2.3", true},
      {"0.2.2", false},
      {"0.2.2-beta", false},
      {"0.2.1", false},
      {"0.2", false},
      {"0.2.2.0.0", false},
      {"0.2.2-rc1", true},
      {"0.2.2+build7", true},
      {"0.2.3-beta", true},
      {"0.2.2beta", false},
      {"", false},
      {"0.2.2.", false},
      {"x.y.z", false},
      {"0.2.02", false},
      {"0.2.3a4", true},
      // Past 64 bits a segment reads 0; 2^64 - 1 still fits.
      {"0.2.99999999999999999999", false},
      {"0.2.18446744073709551615", true},
      {"0.2.18446744073709551616", false},
      {"00000000000000000000000000.3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.latest);
    EXPECT_EQ(compare_versions("0.2.2", c.latest), c.newer);
  }
  // The overflow rule applies to the current version too: 2^64 - 1 is read in full, so it is
  // larger than 3.
  EXPECT_FALSE(compare_versions("0.2.18446744073709551615", "0.2.3"));
  // On the current side, a suffix does not stop a later release ("1.0.1") from being newer.
  EXPECT_TRUE(compare_versions("1.0-beta", "1.0.1"));
}

TEST(UpdateManifestTest, FileNamesFromVersions) {
  EXPECT_EQ(installer_file_name("0.3.0"), "QOR-CLUB-Velt-Setup-0.3.0-x64.exe");
  EXPECT_EQ(partial_file_name("0.3.0"), "QOR-CLUB-Velt-Setup-0.3.0-x64.exe.part");
  // Spaces, parentheses, plus, tilde, underscore and a single trailing dot are all accepted in a
  // fragment.
  for (const auto* fine : {"0.3.0", "1.0.0-beta+7", "v2 (test)", "1.0.", "1_0~x"}) {
    SCOPED_TRACE(fine);
    EXPECT_TRUE(is_file_name_fragment(fine));
  }
  const std::string too_long(65, '1');
  // Refused: path separators, "..", the characters : * ? " < > |, control characters, non-ASCII
  // bytes, an embedded NUL, the empty string, and anything over 64 characters.
  for (const std::string& refused :
       {std::string("../x"), std::string("a/b"), std::string("a\\b"), std::string(".."),
        std::string("1..2"), std::string("a:b"), std::string("a*"), std::string("a?"),
        std::string("a\"b"), std::string("a<b>"), std::string("a|b"), std::string("a\nb"),
        std::string("a\tb"), std::string("a\x7f"), std::string("\xd0\xb2"), std::string("a\0b", 3),
        std::string(), too_long}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(is_file_name_fragment(refused));
  }
  // 64 characters is the largest length accepted.
  EXPECT_TRUE(is_file_name_fragment(std::string(64, '1')));
}

TEST(UpdateManifestTest, AddressAndCheckResult) {
  // The timestamp is appended as the _ts query value, so each fetch asks for a distinct address.
  EXPECT_EQ(manifest_url(1700000000123),
            "https://" + std::string(service::kHost) +
                "/public/downloads/qor-club-velt-update.json?_ts=1700000000123");
  // updateAvailable is true because 0.3.0 is newer than 0.2.2. The setup URL "u" is not validated
  // here. The dump lists the keys in alphabetical order.
  const Json result = check_result(
      UpdateManifest{.version = "0.3.0", .setup_url = "u", .notes = "new", .mandatory = true},
      "0.2.2", UpdatePackage::WindowsInstaller);
  EXPECT_EQ(result.dump(), R"({"currentVersion":"0.2.2","latestVersion":"0.3.0","mandatory":true,)"
                           R"("notes":"new","ok":true,"updateAvailable":true})");
}

TEST(UpdateManifestTest, DebianPackageKeys) {
  const service::Hosts hosts{"app.qor.club", "qor.club", "www.qor.club"};
  const std::string windows_only = R"({"version":"0.3.0","setupUrl":"https://app.qor.club/s.exe",
      "sha256":")" + kSum + R"("})";
  const std::string both = R"({"version":"0.3.0","setupUrl":"https://app.qor.club/s.exe",
      "sha256":")" + kSum + R"(","linuxDebUrl":" https://qor.club/q.deb\n",
      "linuxDebSha256":" )" +
                           std::string(64, 'B') + R"( "})";
  // Read and normalised like the setup URL and checksum; unknown keys to a Windows build, which
  // accepts them whatever their type.
  const auto linux = read_manifest(both, UpdatePackage::DebianPackage);
  ASSERT_TRUE(linux) << linux.error();
  EXPECT_EQ(linux->linux_deb_url, "https://qor.club/q.deb");
  EXPECT_EQ(linux->linux_deb_sha256, std::string(64, 'b'));
  // A Windows read leaves the package fields empty, even when the keys are present with the wrong
  // types.
  const auto windows = read_manifest(both, UpdatePackage::WindowsInstaller);
  ASSERT_TRUE(windows);
  EXPECT_EQ(windows->linux_deb_url, "");
  EXPECT_TRUE(read_manifest(R"({"version":"1","linuxDebUrl":7,"linuxDebSha256":[]})",
                            UpdatePackage::WindowsInstaller));
  for (const auto* mistyped :
       {R"({"version":"1","linuxDebUrl":7})", R"({"version":"1","linuxDebSha256":null})"}) {
    SCOPED_TRACE(mistyped);
    // A Debian read refuses package keys of the wrong type.
    EXPECT_FALSE(read_manifest(mistyped, UpdatePackage::DebianPackage));
  }

  // Validated after the setup file, in the same order with the same texts; neither key is fine.
  struct Case {
    const char* url;
    std::string sha256;
    const char* error;  // empty: valid
  };
  // Both keys empty means the release has no package and it passes. One key without the other
  // fails, and the checks keep the setup file's order. For example, "not a url" with no checksum
  // yields url_invalid.
  const Case cases[] = {
      {"", "", ""},
      {"https://www.qor.club/q.deb", kSum, ""},
      {"", kSum, "update_manifest_invalid"},
      {"not a url", "", "update_url_invalid"},
      {"http://app.qor.club/q.deb", kSum, "update_url_not_allowed"},
      {"https://evil.test/q.deb", kSum, "update_url_not_allowed"},
      {"https://app.qor.club/q.deb", "", "update_manifest_missing_sha256"},
      {"https://app.qor.club/q.deb", std::string(63, 'a'), "update_manifest_missing_sha256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " " + c.sha256);
    // Each case starts from a fresh Debian read of a document without package keys.
    UpdateManifest manifest = *read_manifest(windows_only, UpdatePackage::DebianPackage);
    manifest.linux_deb_url = c.url;
    manifest.linux_deb_sha256 = c.sha256;
    const auto valid = validate_manifest(manifest, hosts);
    EXPECT_EQ(valid ? "" : valid.error(), c.error);
  }
  // The setup file is still checked first when the package keys are valid.
  UpdateManifest bad_setup = *linux;
  bad_setup.sha256 = "";
  EXPECT_EQ(validate_manifest(bad_setup, hosts).error(), "update_manifest_missing_sha256");

  // Offered on Linux only when newer and the release has a package; Windows looks at its
  // installer alone.
  struct Offer {
    const std::string* document;
    const char* running;
    UpdatePackage package;
    bool available;
  };
  // Debian offers a release only when it is newer and has a package URL. Windows ignores the
  // package keys.
  const Offer offers[] = {
      {&both, "0.2.2", UpdatePackage::DebianPackage, true},
      {&both, "0.3.0", UpdatePackage::DebianPackage, false},
      {&windows_only, "0.2.2", UpdatePackage::DebianPackage, false},
      {&windows_only, "0.2.2", UpdatePackage::WindowsInstaller, true},
      {&both, "0.2.2", UpdatePackage::WindowsInstaller, true},
      {&both, "0.3.0", UpdatePackage::WindowsInstaller, false},
  };
  for (const auto& o : offers) {
    SCOPED_TRACE(*o.document + " " + o.running);
    const auto manifest = read_manifest(*o.document, o.package);
    ASSERT_TRUE(manifest && validate_manifest(*manifest, hosts));
    EXPECT_EQ(update_available(*manifest, o.running, o.package), o.available);
    EXPECT_EQ(check_result(*manifest, o.running, o.package)["updateAvailable"], o.available);
  }

  EXPECT_EQ(deb_file_name("0.3.0"), "qor-club-desktop_0.3.0_amd64.deb");
  // update_file picks the URL and the file name for the requested package kind.
  const UpdateFile deb = update_file(*linux, UpdatePackage::DebianPackage);
  EXPECT_EQ(deb.url, "https://qor.club/q.deb");
  EXPECT_EQ(deb.file_name, "qor-club-desktop_0.3.0_amd64.deb");
  EXPECT_EQ(update_file(*linux, UpdatePackage::WindowsInstaller).file_name,
            "QOR-CLUB-Velt-Setup-0.3.0-x64.exe");
}

}  // namespace
}  // namespace qor
