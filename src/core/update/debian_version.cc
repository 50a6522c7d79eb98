/*
 * Parses [epoch:]upstream[-revision] into views over the caller's text and orders two versions
 * part by part the way dpkg does. parse both validates and splits, so is_debian_version and
 * debian_version_order share one rule for what a version is. compare_part walks alternating runs
 * of non-digits and digits, with weight ranking each non-digit character.
 */
#include "core/update/debian_version.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace qor {
namespace {

// The views point into the text given to parse, so a DebianVersion must not outlive that text.
struct DebianVersion {
  std::uint32_t epoch = 0;
  std::string_view upstream;
  std::string_view revision;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool only(std::string_view text, std::string_view punctuation) {
  for (const char c : text) {
    if (!is_digit(c) && !is_letter(c) && punctuation.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

std::optional<DebianVersion> parse(std::string_view text) {
  DebianVersion version;
  // Only the first ":" ends the epoch, later colons stay in upstream; the epoch must be all digits
  // within int32: "1:2.0" gives 1, ":2.0" and "x:2.0" fail.
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const auto digits = text.substr(0, colon);
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), version.epoch);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        version.epoch > std::numeric_limits<std::int32_t>::max()) {
      return std::nullopt;
    }
    text.remove_prefix(colon + 1);
  }
  version.upstream = text;
  // The last "-" splits off the revision: "1.0-rc-2" gives upstream "1.0-rc" and revision "2",
  // while "1.0-" fails.
  if (const auto hyphen = text.rfind('-'); hyphen != std::string_view::npos) {
    version.upstream = text.substr(0, hyphen);
    version.revision = text.substr(hyphen + 1);
    if (version.revision.empty()) {
      return std::nullopt;
    }
  }
  if (version.upstream.empty() || !is_digit(version.upstream.front()) ||
      !only(version.upstream, ".+~-:") || !only(version.revision, ".+~")) {
    return std::nullopt;
  }
  return version;
}

// The weight of a character in a run of non-digits: the end and "~" are lightest ("~" lighter
// still), then letters, then every other character.
int weight(std::string_view text, std::size_t i) {
  if (i >= text.size() || is_digit(text[i])) {
    return 0;
  }
  const char c = text[i];
  if (c == '~') {
    return -1;
  }
  // Letters keep their code (65 to 122) and other characters get code + 256, so every letter sorts
  // before every punctuation mark: "a" weighs 97, "+" weighs 299.
  return is_letter(c) ? c : c + 256;
}

// dpkg's comparison of one part: runs of non-digits character by character, then runs of digits
// as numbers of any length (leading zeros skipped, the longer run the larger).
int compare_part(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    // A side that has run out or reached a digit weighs 0, so "1.0~rc1" is older than "1.0": after
    // "1.0" the "~" (-1) meets the end (0).
    while ((i < a.size() && !is_digit(a[i])) || (j < b.size() && !is_digit(b[j]))) {
      const int x = weight(a, i);
      const int y = weight(b, j);
      if (x != y) {
        return x - y;
      }
      ++i;
      ++j;
    }
    // After leading zeros the longer digit run wins and only equal lengths fall back to the first
    // differing digit: "010" against "9" returns 1, since "10" has two digits.
    while (i < a.size() && a[i] == '0') {
      ++i;
    }
    while (j < b.size() && b[j] == '0') {
      ++j;
    }
    int first_difference = 0;
    while (i < a.size() && j < b.size() && is_digit(a[i]) && is_digit(b[j])) {
      if (first_difference == 0) {
        first_difference = a[i] - b[j];
      }
      ++i;
      ++j;
    }
    if (i < a.size() && is_digit(a[i])) {
      return 1;
    }
    if (j < b.size() && is_digit(b[j])) {
      return -1;
    }
    if (first_difference != 0) {
      return first_difference;
    }
  }
  return 0;
}

}  // namespace

bool is_debian_version(std::string_view version) { return parse(version).has_value(); }

std::optional<std::strong_ordering> debian_version_order(std::string_view a, std::string_view b) {
  const auto x = parse(a);
  const auto y = parse(b);
  if (!x || !y) {
    return std::nullopt;
  }
  // The epoch decides first, so "1:0.1" is newer than "9.9", whose epoch is 0.
  if (x->epoch != y->epoch) {
    return x->epoch <=> y->epoch;
  }
  if (const int upstream = compare_part(x->upstream, y->upstream); upstream != 0) {
    return upstream <=> 0;
  }
  return compare_part(x->revision, y->revision) <=> 0;
}

}  // namespace qor
