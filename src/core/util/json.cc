#include "core/util/json.h"

#include <set>
#include <string>
#include <vector>

namespace qor {
namespace {

// Thrown from the parser's callback to stop at the first broken limit, before the rest of the text
// is read and before any deeper value is built.
struct Refused {
  std::string reason;
};

}  // namespace

Result<Json> parse_json(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.max_bytes) {
    return fail("larger than " + std::to_string(limits.max_bytes) + " bytes");
  }
  // The keys seen so far in each object still open, when repeats are refused.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  // `depth` counts the containers around the event's value; a container starting at depth
  // max_depth would be one level too many.
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        if (depth >= limits.max_depth) {
          throw Refused{"nested deeper than " + std::to_string(limits.max_depth) + " levels"};
        }
        if (limits.refuse_repeated_keys && event == Json::parse_event_t::object_start) {
          open_objects.emplace_back();
        }
        break;
      case Json::parse_event_t::object_end:
        if (limits.refuse_repeated_keys) {
          open_objects.pop_back();
        }
        break;
      case Json::parse_event_t::key:
        if (limits.refuse_repeated_keys &&
            !open_objects.back().insert(parsed.get_ref<const std::string&>()).second) {
          throw Refused{"repeated key"};
        }
        break;
      default:
        break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, callback, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
      return fail("not valid JSON");
    }
    return value;
  } catch (const Refused& refused) {
    return fail(refused.reason);
  }
}

}  // namespace qor
