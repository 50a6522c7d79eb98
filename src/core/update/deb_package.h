// What a downloaded Debian package says about itself: its control fields, read with dpkg-deb, and
// whether they name the release this client expects on this machine. Any thread; the reads wait
// for the dpkg tools.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

struct DebFields {
  std::string package;
  std::string version;
  std::string architecture;
  friend bool operator==(const DebFields&, const DebFields&) = default;
};

// Runs /usr/bin/dpkg-deb --field on `deb` for Package, Version and Architecture (an argument
// vector, no shell). Errors: the tool's own message, or "the package's control fields could not
// be read".
[[nodiscard]] Result<DebFields> read_deb_fields(const std::filesystem::path& deb);

// This machine's architecture as dpkg names it ("amd64"), from /usr/bin/dpkg --print-architecture.
[[nodiscard]] Result<std::string> dpkg_architecture();

// "update_package_mismatch" unless the fields name this client's package at `version` for
// `architecture`.
[[nodiscard]] Result<void> check_deb_fields(const DebFields& fields, std::string_view version,
                                            std::string_view architecture);

// The three steps above for a downloaded file: "update_package_invalid" when its fields cannot
// be read, "update_package_mismatch", or dpkg's failure.
[[nodiscard]] Result<void> check_deb_package(const std::filesystem::path& deb,
                                             std::string_view version);

}  // namespace qor
