#include "core/util/json_file.h"

#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "core/util/text.h"

namespace qor {

std::optional<Json> parse_json_strict(std::string_view text) {
  // nlohmann keeps the last of repeated keys; a callback sees every key and marks the repeat.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) {
    return std::nullopt;
  }
  return value;
}

std::optional<Json> load_json_file(const std::filesystem::path& path, RepeatedKeys repeated_keys) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !is_valid_utf8(text)) {
    return std::nullopt;
  }
  if (repeated_keys == RepeatedKeys::Refused) {
    return parse_json_strict(text);
  }
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return std::nullopt;
  }
  return value;
}

std::string to_file_text(const Json& value) { return value.dump(2); }

}  // namespace qor
