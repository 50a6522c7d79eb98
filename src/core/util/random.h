// Randomness from the system's cryptographic source.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qor {

// Fills the buffer from the system's random source; false when the source failed.
[[nodiscard]] bool fill_random(std::uint8_t* data, std::size_t size);

// A random version-4 UUID in its 36-character lower-case hyphenated form; nothing on failure.
std::optional<std::string> new_uuid_v4();

// `bytes` random bytes as lower-case hex, for temporary file names. Not for identities.
std::string random_hex(std::size_t bytes);

}  // namespace qor
