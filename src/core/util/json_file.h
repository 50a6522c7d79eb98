// Reading and writing the client's small JSON state files.
#pragma once

#include <filesystem>
#include <optional>

#include "core/util/result.h"

namespace qor {

// Whether a file may repeat a key within one object. Where it may, the last value of a key counts.
enum class RepeatedKeys { Allowed, Refused };

// The file's content as JSON, or nothing when it cannot be read, is not valid UTF-8, is not valid
// JSON or (with RepeatedKeys::Refused) repeats a key in any object. The cause is not reported.
std::optional<Json> load_json_file(const std::filesystem::path& path, RepeatedKeys repeated_keys);

// Parses JSON text, refusing objects that repeat a key anywhere in the document.
std::optional<Json> parse_json_strict(std::string_view text);

// The on-disk form: two-space indentation, keys in ascending byte order, no trailing newline.
std::string to_file_text(const Json& value);

enum class FileAccess { Default, OwnerOnly };

// Replaces the file's content atomically: the text goes to a temporary file in the same folder,
// which is flushed and renamed over the old one, so a crash leaves either the old or the new file.
// OwnerOnly files are created with mode 0600 and never exist with wider permissions. Errors carry
// the system's message text.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view text,
                                                 FileAccess access = FileAccess::Default);

}  // namespace qor
