// The update manifest: reading the published document, checking it, comparing versions and naming
// the installer's files. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/service/origins.h"
#include "core/state/update_state.h"
#include "core/util/result.h"

namespace qor {

// The address of the manifest on the service host, with the cache-busting "?_ts=" + now_ms.
std::string manifest_url(std::uint64_t now_ms);

// Reads the manifest document and normalises it. Keys not listed are ignored; a field given twice
// (under one key or under a key and its alias), a missing version, a field of the wrong type or
// text that is not JSON are errors with a decoding message.
[[nodiscard]] Result<UpdateManifest> read_manifest(std::string_view body);

// Checks a normalised manifest, stopping at the first failure: "update_manifest_invalid" (empty
// version or setup URL, or a version that cannot be part of a file name), "update_url_invalid",
// "update_url_not_allowed" (not https on one of the service hosts),
// "update_manifest_missing_sha256" (not 64 lower-case hexadecimal digits).
[[nodiscard]] Result<void> validate_manifest(
    const UpdateManifest& manifest, const service::Hosts& hosts = service::kConfiguredHosts);

// True when `latest` is a newer version than `running`: both are split at ".", "-" and "+", each
// segment read as the first run of decimal digits in it (none, or past 64 bits, reads 0), and the
// lists compared position by position over at least three positions.
bool compare_versions(std::string_view running, std::string_view latest);

// True for text that can stand inside a file name as it is: 1 to 64 printable ASCII characters,
// none of them a path separator or a character Windows reserves, and no "..".
bool is_file_name_fragment(std::string_view text);

// "QOR-CLUB-Velt-Setup-" + version + "-x64.exe", and the same followed by ".part".
std::string installer_file_name(std::string_view version);
std::string partial_file_name(std::string_view version);

// The check result handed to the page: ok, updateAvailable, currentVersion, latestVersion,
// notes, mandatory.
Json check_result(const UpdateManifest& manifest, std::string_view running_version);

}  // namespace qor
