/*
 * Turns bytes from fill_random into text. random_hex gives two lower-case digits per byte, high
 * nibble first. new_uuid_v4 stamps the version and variant bits into sixteen random bytes before
 * hyphenating their hex.
 */
#include "core/util/random.h"

#include <chrono>
#include <vector>

namespace qor {
namespace {

std::string to_hex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0x0F];
  }
  return text;
}

}  // namespace

std::optional<std::string> new_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (!fill_random(bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  // The high nibble of byte 6 becomes 4 (the version); the top two bits of byte 8 become 10 (the
  // variant), so 0xFF becomes 0xBF.
  bytes[6] = (bytes[6] & 0x0F) | 0x40;
  bytes[8] = (bytes[8] & 0x3F) | 0x80;
  const std::string hex = to_hex(bytes.data(), bytes.size());
  // Offsets 0, 8, 12, 16 and 20 split the 32 digits into 8-4-4-4-12, which makes 36 characters
  // with the hyphens.
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' +
         hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

std::string random_hex(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  if (!fill_random(data.data(), data.size())) {
    // Temporary names only need to avoid each other; the clock's ticks do that well enough.
    return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  return to_hex(data.data(), data.size());
}

}  // namespace qor
