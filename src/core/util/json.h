// The one entry for JSON text from outside the client: command bodies, API answers, live messages
// and state files. The limits are checked while the text is parsed, before a value is built:
// nlohmann's parser and destructor are iterative, but copying, comparing and dumping a value
// recurse once per nesting level, so a document nested thousands of levels deep must never become
// a value. Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/util/result.h"

namespace qor {

// Deeper JSON is not a message of this service nor one of the client's files.
inline constexpr int kMaxJsonDepth = 64;
// The longest text any reader accepts (an API answer); most readers set a smaller bound.
inline constexpr std::size_t kMaxJsonBytes = std::size_t{16} * 1024 * 1024;

struct JsonLimits {
  // Arrays and objects nested in more than this many levels are refused.
  int max_depth = kMaxJsonDepth;
  // A longer text is refused unread.
  std::size_t max_bytes = kMaxJsonBytes;
  // An object anywhere in the document that repeats a key is refused (otherwise the last wins).
  bool refuse_repeated_keys = false;
};

// The parsed value, or an error that names the broken limit ("larger than N bytes", "nested deeper
// than N levels", "repeated key") or says "not valid JSON". Never throws.
[[nodiscard]] Result<Json> parse_json(std::string_view text, const JsonLimits& limits);

}  // namespace qor
