// Text helpers over UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qor {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Removes leading and trailing characters with the Unicode White_Space property. Invalid UTF-8 at
// either end is kept as it stands.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace qor
