/*
 * Reads and writes the client's JSON state files. Reading goes through read_file_capped, which
 * never holds more than the cap plus one byte, then a UTF-8 check, then parse_json with the
 * state-file byte cap; any failure becomes an empty optional. The platform files implement
 * write_file_atomically and take its temporary name from atomic_write_temp_path.
 * remove_interrupted_writes later matches that name shape (a non-empty name, the marker and
 * sixteen lower-case hex digits) to find leftovers.
 */
#include "core/util/json_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>

#include "core/util/json.h"
#include "core/util/random.h"
#include "core/util/text.h"

namespace qor {
namespace {

// The name maker and the name matcher share the marker and the byte count, so changing either one
// changes both.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempRandomBytes = 8;

// "<name>.tmp-<16 hex digits>" with a non-empty name, as atomic_write_temp_path makes them. On the
// system's own characters, so that no file name needs converting.
bool is_atomic_write_temp_name(const std::filesystem::path::string_type& name) {
  // The suffix is the marker plus two hex digits per random byte: 5 + 16 = 21 characters. A name
  // of 21 or fewer characters has no room for the non-empty prefix.
  const std::size_t suffix = kTempMarker.size() + 2 * kTempRandomBytes;
  if (name.size() <= suffix) {
    return false;
  }
  const auto tail = name.begin() + static_cast<std::ptrdiff_t>(name.size() - suffix);
  const auto digits = tail + static_cast<std::ptrdiff_t>(kTempMarker.size());
  return std::equal(tail, digits, kTempMarker.begin()) &&
         std::all_of(digits, name.end(),
                     [](auto c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::optional<std::string> read_file_capped(const std::filesystem::path& path,
                                            std::size_t max_bytes) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) {
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  // In chunks, so that a small file costs a small buffer.
  std::string text;
  std::array<char, 16 * 1024> chunk{};
  // In total the loop asks for at most max_bytes + 1 bytes, so one byte past the cap proves the
  // file too long without reading the rest. With a 1 MiB cap, 64 full chunks reach the cap and a
  // final one-byte read decides.
  while (in && text.size() <= max_bytes) {
    const std::size_t wanted = std::min(chunk.size(), max_bytes + 1 - text.size());
    in.read(chunk.data(), static_cast<std::streamsize>(wanted));
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching end of file sets failbit, not badbit, so a short file ends the loop and is still
  // returned. Only a read error or the extra byte rejects it.
  if (in.bad() || text.size() > max_bytes) {
    return std::nullopt;
  }
  return text;
}

std::optional<Json> load_json_file(const std::filesystem::path& path, RepeatedKeys repeated_keys) {
  const auto text = read_file_capped(path, kMaxStateFileBytes);
  if (!text || !is_valid_utf8(*text)) {
    return std::nullopt;
  }
  auto value = parse_json(*text, {.max_bytes = kMaxStateFileBytes,
                                  .refuse_repeated_keys = repeated_keys == RepeatedKeys::Refused});
  if (!value) {
    return std::nullopt;
  }
  return std::move(*value);
}

std::string to_file_text(const Json& value) { return value.dump(2); }

std::filesystem::path atomic_write_temp_path(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp += std::string(kTempMarker) + random_hex(kTempRandomBytes);
  return temp;
}

void remove_interrupted_writes(const std::filesystem::path& dir) {
  std::error_code error;
  // Iteration stops at the first error from opening or advancing; entries already visited stay
  // handled.
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (is_atomic_write_temp_name(it->path().filename().native())) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace qor
