// The JSON entry: any text either fails with a reason or gives a value within the limits that
// survives a dump and a second parse unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace {

// The deepest nesting of a value, counted without recursion.
int depth_of(const qor::Json& value) {
  struct Open {
    const qor::Json* value;
    int depth;
  };
  std::vector<Open> pending{{&value, value.is_structured() ? 1 : 0}};
  int deepest = 0;
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, depth);
    for (const auto& child : *current) {
      if (child.is_structured()) {
        pending.push_back({&child, depth + 1});
      }
    }
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  // The first byte picks the limits, the rest is the text.
  const qor::JsonLimits limits{
      .max_depth = 1 + data[0] % 70,
      .max_bytes = 4096,
      .refuse_repeated_keys = (data[0] & 0x80) != 0,
  };
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto parsed = qor::parse_json(text, limits);
  if (!parsed) {
    return 0;
  }
  if (depth_of(*parsed) > limits.max_depth) {
    std::abort();
  }
  const std::string dumped = parsed->dump();
  const auto again =
      qor::parse_json(dumped, {.max_depth = limits.max_depth, .max_bytes = SIZE_MAX});
  if (!again || *again != *parsed) {
    std::abort();
  }
  return 0;
}
