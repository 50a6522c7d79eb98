/*
 * Turns the published manifest body into an UpdateManifest and decides what it offers.
 * read_manifest parses JSON under kManifestLimits, takes each field from its aliases in kFields,
 * and trims text and lower-cases checksums; validate_manifest then checks the version and each
 * address and checksum pair against the service hosts. The version comparison, the file-name
 * builders and update_file, update_available and check_result work on a validated manifest and the
 * UpdatePackage this build installs, so read, validate, then query is the expected order.
 */
#include "core/update/manifest.h"

#include <array>
#include <charconv>
#include <vector>

#include "core/service/service.h"
#include "core/update/debian_version.h"
#include "core/util/json.h"
#include "core/util/text.h"
#include "core/util/url.h"

namespace qor {
namespace {

// A manifest is a few hundred bytes; anything far larger or deeper is not one. A repeated key
// would otherwise silently keep its last value.
constexpr JsonLimits kManifestLimits{
    .max_depth = 16, .max_bytes = 1024 * 1024, .refuse_repeated_keys = true};
// Bounds the version so it stays a short file-name fragment.
constexpr std::size_t kMaxVersionLength = 64;

// A field's label for error messages and up to three accepted keys; unused key slots stay empty
// and are skipped.
struct Field {
  std::string_view name;
  std::array<std::string_view, 3> keys;
};
// Read by index throughout: 0 version, 1 setup URL, 2 notes, 3 checksum, 4 mandatory, 5 and 6 the
// Debian package; the installer reads only the first kWindowsFields entries.
constexpr std::array<Field, 7> kFields{{
    {"version", {"version"}},
    {"setup URL", {"setupUrl", "installerUrl", "setup_url"}},
    {"notes", {"notes", "releaseNotes"}},
    {"checksum", {"sha256", "setupSha256"}},
    {"mandatory", {"mandatory"}},
    {"Linux package URL", {"linuxDebUrl"}},
    {"Linux package checksum", {"linuxDebSha256"}},
}};
// The fields a Windows build reads: the Linux package's keys are unknown keys to it.
constexpr std::size_t kWindowsFields = 5;

void to_ascii_lower(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
}

// An address and checksum pair: "update_url_invalid", "update_url_not_allowed" or
// "update_manifest_missing_sha256".
Result<void> validate_file(const std::string& address, const std::string& sha256,
                           const service::Hosts& hosts) {
  const auto url = Url::parse(address);
  if (!url) {
    return fail("update_url_invalid");
  }
  // The address as it will be fetched: the web's URL rules may read the text differently from a
  // plain RFC 3986 parser (backslashes, stray spaces).
  if (!service::is_service_url(url->href(), hosts)) {
    return fail("update_url_not_allowed");
  }
  // Only lower-case hex passes, which read_manifest has already produced; 63 or 65 characters, or
  // a "g", fail.
  const bool hex =
      sha256.size() == 64 && sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!hex) {
    return fail("update_manifest_missing_sha256");
  }
  return {};
}

}  // namespace

std::string manifest_url(std::uint64_t now_ms) {
  return "https://" + std::string(service::kHost) + std::string(service::kUpdateManifestPath) +
         "?_ts=" + std::to_string(now_ms);
}

Result<UpdateManifest> read_manifest(std::string_view body, UpdatePackage package) {
  auto document = parse_json(body, kManifestLimits);
  if (!document) {
    return fail(document.error());
  }
  if (!document->is_object()) {
    return fail("manifest is not a JSON object");
  }
  // Each field: the one key (of its aliases) that is present, or none.
  std::array<const Json*, kFields.size()> values{};
  const std::size_t fields =
      package == UpdatePackage::WindowsInstaller ? kWindowsFields : kFields.size();
  for (std::size_t i = 0; i < fields; ++i) {
    for (const auto key : kFields[i].keys) {
      if (key.empty()) {
        continue;
      }
      const auto it = document->find(key);
      if (it == document->end()) {
        continue;
      }
      // A second key for the same field, e.g. both "setupUrl" and "installerUrl", is refused even
      // when both hold the same address.
      if (values[i] != nullptr) {
        return fail("duplicate field `" + std::string(kFields[i].name) + "`");
      }
      values[i] = &*it;
      // The type is checked as each key is recorded, so the first mistyped key fails at once; only
      // "mandatory" must be a boolean.
      const bool typed = kFields[i].name == "mandatory" ? it->is_boolean() : it->is_string();
      if (!typed) {
        return fail("invalid type for `" + std::string(key) + "`: expected " +
                    (kFields[i].name == "mandatory" ? "a boolean" : "a string"));
      }
    }
  }
  if (values[0] == nullptr) {
    return fail("missing field `version`");
  }
  const auto text = [&](std::size_t i) {
    return values[i] != nullptr ? values[i]->get<std::string>() : std::string();
  };
  // Notes keep their whitespace, every other string is trimmed (" 1.2.3 " becomes "1.2.3"), and an
  // absent mandatory reads false.
  UpdateManifest manifest{
      .version = trim_unicode_whitespace(text(0)),
      .setup_url = trim_unicode_whitespace(text(1)),
      .notes = text(2),
      .sha256 = trim_unicode_whitespace(text(3)),
      .mandatory = values[4] != nullptr && values[4]->get<bool>(),
      .linux_deb_url = trim_unicode_whitespace(text(5)),
      .linux_deb_sha256 = trim_unicode_whitespace(text(6)),
  };
  to_ascii_lower(manifest.sha256);
  to_ascii_lower(manifest.linux_deb_sha256);
  return manifest;
}

Result<void> validate_manifest(const UpdateManifest& manifest, const service::Hosts& hosts) {
  // The version becomes part of a file name, so it must be one plain name fragment.
  if (manifest.version.empty() || manifest.setup_url.empty() ||
      !is_file_name_fragment(manifest.version)) {
    return fail("update_manifest_invalid");
  }
  // The setup pair is checked for every package, a Debian install included.
  if (auto setup = validate_file(manifest.setup_url, manifest.sha256, hosts); !setup) {
    return setup;
  }
  // A release without a Debian package names neither key.
  if (manifest.linux_deb_url.empty() && manifest.linux_deb_sha256.empty()) {
    return {};
  }
  // A checksum without an address is invalid; an address without a checksum goes on to
  // validate_file, which reports the missing checksum after its address checks.
  if (manifest.linux_deb_url.empty()) {
    return fail("update_manifest_invalid");
  }
  return validate_file(manifest.linux_deb_url, manifest.linux_deb_sha256, hosts);
}

namespace {

// Every segment gives one number, the first digits in it: "2.10-beta3" gives 2, 10, 3 and "1..2"
// gives 1, 0, 2.
std::vector<std::uint64_t> version_numbers(std::string_view version) {
  std::vector<std::uint64_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = version.find_first_of(".-+", start);
    const std::string_view segment =
        version.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint64_t number = 0;
    const std::size_t digits = segment.find_first_of("0123456789");
    if (digits != std::string_view::npos) {
      const char* first = segment.data() + digits;
      const auto [ptr, error] = std::from_chars(first, segment.data() + segment.size(), number);
      if (error != std::errc()) {
        number = 0;
      }
    }
    numbers.push_back(number);
    if (end == std::string_view::npos) {
      return numbers;
    }
    start = end + 1;
  }
}

}  // namespace

bool compare_versions(std::string_view running, std::string_view latest) {
  const auto a = version_numbers(running);
  const auto b = version_numbers(latest);
  // Missing positions read as 0 over at least three, so "1.2" equals "1.2.0" and neither is newer.
  const std::size_t positions = std::max({a.size(), b.size(), std::size_t{3}});
  for (std::size_t i = 0; i < positions; ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) {
      return x < y;
    }
  }
  return false;
}

bool is_newer_version(std::string_view running, std::string_view latest, UpdatePackage package) {
  if (package == UpdatePackage::WindowsInstaller) {
    return compare_versions(running, latest);
  }
  // False when either side does not parse, since an empty optional never equals less.
  return debian_version_order(running, latest) == std::strong_ordering::less;
}

bool is_file_name_fragment(std::string_view text) {
  if (text.empty() || text.size() > kMaxVersionLength ||
      text.find("..") != std::string_view::npos) {
    return false;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Any byte outside 0x20 to 0x7e, UTF-8 included, and each character Windows reserves in names
    // is refused.
    if (byte < 0x20 || byte > 0x7e ||
        std::string_view(R"(<>:"/\|?*)").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::string installer_file_name(std::string_view version) {
  return "QOR-CLUB-Velt-Setup-" + std::string(version) + "-x64.exe";
}

std::string partial_file_name(std::string_view version) {
  return installer_file_name(version) + ".part";
}

std::string deb_file_name(std::string_view version) {
  return std::string(kDebPackageName) + "_" + std::string(version) + "_amd64.deb";
}

// For a release without a Debian package the Debian side yields an empty url, which
// update_available reads as nothing offered.
UpdateFile update_file(const UpdateManifest& manifest, UpdatePackage package) {
  if (package == UpdatePackage::WindowsInstaller) {
    return {manifest.setup_url, manifest.sha256, installer_file_name(manifest.version)};
  }
  return {manifest.linux_deb_url, manifest.linux_deb_sha256, deb_file_name(manifest.version)};
}

bool update_available(const UpdateManifest& manifest, std::string_view running_version,
                      UpdatePackage package) {
  return is_newer_version(running_version, manifest.version, package) &&
         !update_file(manifest, package).url.empty();
}

Json check_result(const UpdateManifest& manifest, std::string_view running_version,
                  UpdatePackage package) {
  // latestVersion, notes and mandatory are reported even when updateAvailable is false.
  return {{"ok", true},
          {"updateAvailable", update_available(manifest, running_version, package)},
          {"currentVersion", running_version},
          {"latestVersion", manifest.version},
          {"notes", manifest.notes},
          {"mandatory", manifest.mandatory}};
}

}  // namespace qor
