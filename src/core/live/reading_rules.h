// Lenient reading of the service's JSON (live messages and API answers): a missing or mistyped
// member gives an empty text or 0 and never aborts the work; and the shortening of texts for
// display. Characters are Unicode scalar values. Pure; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

// Steps through objects along the keys; the string found at the end, or "" when a step is missing
// or the value there is not a string (numbers are never turned into text).
std::string text_field(const Json& value, std::initializer_list<std::string_view> path);

// The member as a signed 64-bit integer: a JSON integer in range, or a string of an optional sign
// and decimal digits in range. Everything else is 0 (fractions, exponents, spaces, a lone sign…).
std::int64_t int_field(const Json& value, std::string_view key);

// White-space runs collapsed to one space and the ends trimmed; cut to `limit` characters and
// marked with "…" when longer.
std::string clip_text(std::string_view text, std::size_t limit);

// The first `limit` characters, unmarked.
std::string first_chars(std::string_view text, std::size_t limit);

}  // namespace qor
