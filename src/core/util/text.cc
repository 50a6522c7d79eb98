/*
 * UTF-8 helpers built on decode_one, which reads one scalar value and rejects bad lead or
 * continuation bytes, truncation, overlong forms, surrogates and values past U+10FFFF. Validation,
 * trimming, splitting, counting and filtering walk the text with it. On a malformed byte,
 * splitting and counting step one byte, filtering drops it and trimming stops. decode_last finds
 * the scalar that ends the text by trying suffixes of one to four bytes. A separate helper formats
 * byte counts as megabytes for the download message.
 */
#include "core/util/text.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace qor {
namespace {

struct Decoded {
  char32_t scalar;
  std::size_t length;
};

// Decodes one scalar value at the start of text; nothing when the bytes there are malformed.
std::optional<Decoded> decode_one(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  const auto b0 = static_cast<std::uint8_t>(text[0]);
  if (b0 < 0x80) {
    return Decoded{b0, 1};
  }
  std::size_t length = 0;
  char32_t scalar = 0;
  char32_t minimum = 0;
  // The lead byte gives the length and its payload bits. minimum is the smallest value that needs
  // this length, so C0 80, which decodes to 0, is refused as overlong.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, scalar = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, scalar = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, scalar = b0 & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if ((b & 0xC0) != 0x80) {
      return std::nullopt;
    }
    // Each continuation byte adds six bits: for E2 82 AC, ((0x2 << 6 | 0x02) << 6) | 0x2C =
    // 0x20AC.
    scalar = (scalar << 6) | (b & 0x3F);
  }
  if (scalar < minimum || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    return std::nullopt;
  }
  return Decoded{scalar, length};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The scalar value that ends the text; nothing when the text ends malformed.
std::optional<Decoded> decode_last(std::string_view text) {
  // The shortest suffix that decodes to exactly its own length wins. For text ending in C3 A9, the
  // lone A9 fails and the two-byte suffix decodes to U+00E9.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto decoded = decode_one(text.substr(text.size() - length));
    if (decoded && decoded->length == length) {
      return decoded;
    }
  }
  return std::nullopt;
}

// Megabytes with one decimal and a full stop, whatever the locale.
std::string megabytes(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = 1048576;
  // Whole megabytes times ten, plus the truncated tenth; the rest of that tenth rounds half up.
  // For 1310720 bytes: 1 * 10 + 262144 * 10 / 1048576 = 12, and 2621440 % 1048576 = 524288 reaches
  // half a megabyte, so the result is 13 and the text "1.3".
  const std::uint64_t tenths = (bytes / kMegabyte) * 10 + (bytes % kMegabyte) * 10 / kMegabyte;
  const std::uint64_t rounded =
      tenths + ((bytes % kMegabyte) * 10 % kMegabyte >= kMegabyte / 2 ? 1 : 0);
  return std::to_string(rounded / 10) + "." + std::to_string(rounded % 10);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    const auto decoded = decode_one(text);
    if (!decoded) {
      return false;
    }
    text.remove_prefix(decoded->length);
  }
  return true;
}

std::string trim_unicode_whitespace(std::string_view text) {
  while (true) {
    const auto decoded = decode_one(text);
    if (!decoded || !is_white_space(decoded->scalar)) {
      break;
    }
    text.remove_prefix(decoded->length);
  }
  while (true) {
    const auto decoded = decode_last(text);
    if (!decoded || !is_white_space(decoded->scalar)) {
      break;
    }
    text.remove_suffix(decoded->length);
  }
  return std::string(text);
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decode_one(text.substr(at));
    // A malformed byte advances by one and stays inside the current piece rather than splitting
    // it.
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && is_white_space(decoded->scalar)) {
      if (at > start) {
        pieces.push_back(text.substr(start, at - start));
      }
      // The next piece starts after the white space, so a run of several spaces leaves no empty
      // piece.
      start = at + length;
    }
    at += length;
  }
  if (text.size() > start) {
    pieces.push_back(text.substr(start));
  }
  return pieces;
}

std::string_view first_scalars(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < limit && at < text.size(); ++count) {
    const auto decoded = decode_one(text.substr(at));
    // A malformed byte counts as one scalar, so the walk always advances.
    at += decoded ? decoded->length : 1;
  }
  return text.substr(0, at);
}

bool has_control_character(std::string_view text) {
  return std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string keep_scalars(std::string_view text, const std::function<bool(char32_t)>& keep) {
  std::string kept;
  kept.reserve(text.size());
  while (!text.empty()) {
    const auto decoded = decode_one(text);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && keep(decoded->scalar)) {
      kept += text.substr(0, length);
    }
    text.remove_prefix(length);
  }
  return kept;
}

std::string_view first_bytes(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) {
    return text;
  }
  // For "aé" (61 C3 A9) with limit 2, text[2] is the continuation byte A9, so the cut backs off to
  // 1 and returns "a".
  std::size_t at = limit;
  // Back off the continuation bytes of the scalar value the limit cuts through.
  while (at > 0 && (static_cast<std::uint8_t>(text[at]) & 0xC0) == 0x80) {
    --at;
  }
  return text.substr(0, at);
}

std::string received_megabytes_text(std::uint64_t received, std::optional<std::uint64_t> total) {
  // The words are fixed Russian text; only the numbers vary.
  std::string text = "Скачано " + megabytes(received);
  text += total ? " из " + megabytes(*total) + " МБ" : " МБ";
  return text;
}

}  // namespace qor
