// Reading and writing the client's small JSON state files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "core/util/result.h"

namespace qor {

// A state file longer than this is malformed: it is neither read whole nor parsed.
inline constexpr std::size_t kMaxStateFileBytes = std::size_t{1} * 1024 * 1024;

// The file's bytes, or nothing when it is not a regular file (a folder, a pipe…), cannot be read
// or holds more than `max_bytes`; at most max_bytes + 1 bytes are ever read.
std::optional<std::string> read_file_capped(const std::filesystem::path& path,
                                            std::size_t max_bytes);

// Whether a file may repeat a key within one object. Where it may, the last value of a key counts.
enum class RepeatedKeys { Allowed, Refused };

// The file's content as JSON, or nothing when it cannot be read, is longer than
// kMaxStateFileBytes, is not valid UTF-8, is not valid JSON, nests deeper than the JSON limit or
// (with RepeatedKeys::Refused) repeats a key in an object. The cause is not reported.
std::optional<Json> load_json_file(const std::filesystem::path& path,
                                   RepeatedKeys repeated_keys = RepeatedKeys::Refused);

// The on-disk form: two-space indentation, keys in ascending byte order, no trailing newline.
std::string to_file_text(const Json& value);

enum class FileAccess { Default, OwnerOnly };

// Replaces the file's content atomically: the text goes to a temporary file in the same folder
// (named by atomic_write_temp_path), which is flushed and renamed over the old one, so a crash
// leaves either the old or the new file, and perhaps the temporary one. OwnerOnly files are
// created with mode 0600 and never exist with wider permissions. Errors carry the system's message
// text.
[[nodiscard]] Result<void> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view text,
                                                 FileAccess access = FileAccess::Default);

// A fresh name for the temporary file of an atomic write of `path`: "<path>.tmp-" and 16 random
// lower-case hex digits.
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& path);

// Deletes the temporary files that interrupted atomic writes left in `dir` (not in its
// subfolders). Only for a folder no write is under way in, such as the data folder at start.
// Failures are ignored.
void remove_interrupted_writes(const std::filesystem::path& dir);

}  // namespace qor
