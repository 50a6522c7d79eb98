// Text helpers over UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property. Invalid UTF-8 at
// either end is kept as it stands.
std::string trim_unicode_whitespace(std::string_view text);

// The pieces between runs of Unicode white space; none is empty.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// True when the text holds a C0 control character (U+0000 to U+001F) or DEL (U+007F). Bytes of
// multi-byte UTF-8 sequences never match.
bool has_control_character(std::string_view text);

// The first `limit` scalar values of the text (a malformed byte counts as one).
std::string_view first_scalars(std::string_view text, std::size_t limit);

// The text's scalar values that `keep` accepts, in order; malformed bytes are dropped.
std::string keep_scalars(std::string_view text, const std::function<bool(char32_t)>& keep);

// At most `limit` bytes of well-formed UTF-8 text, cut before a scalar value that would not fit.
std::string_view first_bytes(std::string_view text, std::size_t limit);

// How much of a download has arrived, in megabytes (1048576 bytes) with one decimal and a full
// stop whatever the locale: "Скачано 1.5 из 12.3 МБ", or "Скачано 1.5 МБ" when the total is
// unknown.
std::string received_megabytes_text(std::uint64_t received, std::optional<std::uint64_t> total);

}  // namespace qor
