// The update manifest: reading the published document, checking it, comparing versions and naming
// the downloaded files. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/service/origins.h"
#include "core/state/update_state.h"
#include "core/util/result.h"

namespace qor {

// What the self-update installs on this system: the Windows installer, or the Debian package that
// the same manifest names under "linuxDebUrl" and "linuxDebSha256".
enum class UpdatePackage { WindowsInstaller, DebianPackage };
#ifdef _WIN32
inline constexpr UpdatePackage kUpdatePackage = UpdatePackage::WindowsInstaller;
#else
inline constexpr UpdatePackage kUpdatePackage = UpdatePackage::DebianPackage;
#endif

// The Debian package's name, as its control file gives it, and the program it installs.
inline constexpr std::string_view kDebPackageName = "qor-club-desktop";
inline constexpr std::string_view kInstalledProgram = "/usr/bin/qor-club-desktop";

// The address of the manifest on the service host, with the cache-busting "?_ts=" + now_ms.
std::string manifest_url(std::uint64_t now_ms);

// Reads the manifest document and normalises it. Keys not listed are ignored (the Debian
// package's two keys too, when `package` is the Windows installer); a field given twice (under one
// key or under a key and its alias), a missing version, a field of the wrong type or text that is
// not JSON are errors with a decoding message.
[[nodiscard]] Result<UpdateManifest> read_manifest(std::string_view body,
                                                   UpdatePackage package = kUpdatePackage);

// Checks a normalised manifest, stopping at the first failure: "update_manifest_invalid" (empty
// version or setup URL, or a version that cannot be part of a file name), "update_url_invalid",
// "update_url_not_allowed" (not https on one of the service hosts),
// "update_manifest_missing_sha256" (not 64 lower-case hexadecimal digits). Then the Debian
// package, when either of its keys was given, in the same order with the same texts.
[[nodiscard]] Result<void> validate_manifest(
    const UpdateManifest& manifest, const service::Hosts& hosts = service::kConfiguredHosts);

// True when `latest` is a newer version than `running`: both are split at ".", "-" and "+", each
// segment read as the first run of decimal digits in it (none, or past 64 bits, reads 0), and the
// lists compared position by position over at least three positions.
bool compare_versions(std::string_view running, std::string_view latest);

// True when `latest` is newer than `running` for what `package` installs: the installer's
// versions as compare_versions reads them; the Debian package's in dpkg's order, which is the one
// the package manager goes by (a version dpkg would not take is never newer).
bool is_newer_version(std::string_view running, std::string_view latest,
                      UpdatePackage package = kUpdatePackage);

// True for text that can stand inside a file name as it is: 1 to 64 printable ASCII characters,
// none of them a path separator or a character Windows reserves, and no "..".
bool is_file_name_fragment(std::string_view text);

// "QOR-CLUB-Velt-Setup-" + version + "-x64.exe", and the same followed by ".part".
std::string installer_file_name(std::string_view version);
std::string partial_file_name(std::string_view version);
// "qor-club-desktop_" + version + "_amd64.deb".
std::string deb_file_name(std::string_view version);

// What a validated manifest offers for `package`: where to fetch it, its checksum and the final
// file name. An empty address when the release has no such package.
struct UpdateFile {
  std::string url;
  std::string sha256;
  std::string file_name;
};
UpdateFile update_file(const UpdateManifest& manifest, UpdatePackage package = kUpdatePackage);

// True when the validated manifest is newer than the running version (is_newer_version) and
// names a file of `package`: a release without a Debian package is never offered to a Linux
// install.
bool update_available(const UpdateManifest& manifest, std::string_view running_version,
                      UpdatePackage package = kUpdatePackage);

// The check result handed to the page: ok, updateAvailable (as update_available), currentVersion,
// latestVersion, notes, mandatory.
Json check_result(const UpdateManifest& manifest, std::string_view running_version,
                  UpdatePackage package = kUpdatePackage);

}  // namespace qor
