// The order of Debian package versions, as dpkg gives it: [epoch:]upstream[-revision], the epoch a
// number, the upstream part and the revision compared piece by piece (runs of non-digits by
// character, with letters before other characters and "~" before everything, even the end; runs
// of digits as numbers). Pure; any thread.
#pragma once

#include <compare>
#include <optional>
#include <string_view>

namespace qor {

// True for a version dpkg accepts without a warning: an optional epoch of decimal digits
// followed by ":", an upstream part that starts with a digit and holds only letters, digits and
// ".+~-:", and, after the last "-", a non-empty revision of letters, digits and ".+~".
bool is_debian_version(std::string_view version);

// How `a` orders against `b` in dpkg's order; nothing when either is not a Debian version.
std::optional<std::strong_ordering> debian_version_order(std::string_view a, std::string_view b);

}  // namespace qor
