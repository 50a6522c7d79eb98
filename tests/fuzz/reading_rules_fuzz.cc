// The lenient reading of the service's JSON: an API answer or live message read member by member
// and its texts shortened for display, as the client does. Beside the sanitizers, the checks are
// the rules' own promises: a shortened text is a prefix, never longer than asked, and valid UTF-8
// stays valid.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/live/reading_rules.h"
#include "core/util/json.h"
#include "core/util/text.h"

namespace {

void check(bool promise) {
  if (!promise) {
    std::abort();
  }
}

void read_text(std::string_view text, std::size_t limit) {
  const std::string first = qor::first_chars(text, limit);
  check(text.starts_with(first));
  const std::string clipped = qor::clip_text(text, limit);
  if (qor::is_valid_utf8(text)) {
    check(qor::is_valid_utf8(first) && qor::is_valid_utf8(clipped));
    check(qor::first_chars(clipped, limit + 1) == clipped);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t limit = data[0] % 64;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Texts that never were JSON, such as a clipped message body.
  read_text(text, limit);

  const auto value = qor::parse_json(text, {});
  if (!value) {
    return 0;
  }
  (void)qor::text_field(*value, {"type"});
  (void)qor::text_field(*value, {"message", "sender", "name"});
  if (!value->is_object()) {
    (void)qor::int_field(*value, "id");
    return 0;
  }
  for (const auto& [key, member] : value->items()) {
    (void)qor::int_field(*value, key);
    (void)qor::text_field(*value, {key, key});
    if (member.is_string()) {
      read_text(qor::text_field(*value, {key}), limit);
    }
  }
  return 0;
}
