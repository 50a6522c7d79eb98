/*
 * Tolerant readers of JSON members and text shorteners: missing or mistyped input yields "" or 0
 * instead of an error.
 */
#include "core/live/reading_rules.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "core/util/text.h"

namespace qor {

std::string text_field(const Json& value, std::initializer_list<std::string_view> path) {
  const Json* current = &value;
  // For {"a":{"b":"x"}} the path {"a","b"} gives "x"; an empty path returns the value itself when
  // it is a string.
  for (const std::string_view key : path) {
    if (!current->is_object()) {
      return {};
    }
    const auto it = current->find(key);
    if (it == current->end()) {
      return {};
    }
    current = &*it;
  }
  return current->is_string() ? current->get<std::string>() : std::string();
}

std::int64_t int_field(const Json& value, std::string_view key) {
  if (!value.is_object()) {
    return 0;
  }
  const auto it = value.find(key);
  if (it == value.end()) {
    return 0;
  }
  // Signed integers are returned as they are; unsigned ones are checked next, because a value
  // above the int64 maximum, such as 2^63, cannot be held and becomes 0.
  if (it->is_number_integer() && !it->is_number_unsigned()) {
    return it->get<std::int64_t>();
  }
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    return n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(n)
               : 0;
  }
  if (!it->is_string()) {
    return 0;
  }
  const std::string_view text = it->get_ref<const std::string&>();
  // from_chars reads a "-" but no "+".
  std::string_view number = text;
  std::string_view digits = text;
  // "+" is dropped from the text parsed; "-" stays there but not in `digits`, so "-42" parses as
  // -42, and a lone "+" or "-" leaves no digits and gives 0.
  if (text.starts_with('+')) {
    number = digits = text.substr(1);
  } else if (text.starts_with('-')) {
    digits = text.substr(1);
  }
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return 0;
  }
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), result);
  // A value out of int64 range, such as "9223372036854775808", fails in from_chars and gives 0.
  return error == std::errc() && end == number.data() + number.size() ? result : 0;
}

std::string clip_text(std::string_view text, std::size_t limit) {
  std::string joined;
  for (const std::string_view piece : split_unicode_whitespace(text)) {
    if (!joined.empty()) {
      joined += ' ';
    }
    joined += piece;
  }
  const std::string_view kept = first_scalars(joined, limit);
  // "…" is added only when first_scalars dropped something, which the unequal sizes show.
  return kept.size() == joined.size() ? joined : std::string(kept) + "…";
}

std::string first_chars(std::string_view text, std::size_t limit) {
  return std::string(first_scalars(text, limit));
}

}  // namespace qor
