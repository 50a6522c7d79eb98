/*
 * Fills the embedded bridge and invoke script templates with JSON-encoded values.
 * fill_placeholders does the substitution, while bridge_script and invoke_script only choose the
 * placeholder names and their values.
 */
#include "core/host/page_scripts.h"

#include "core/service/build_config.h"
#include "core/service/origins.h"
#include "core/util/result.h"

namespace qor {

namespace embedded {
extern const std::string_view kBridgeJs;
extern const std::string_view kInvokeJs;
}  // namespace embedded

namespace {

std::string json_literal(const Json& value) {
  // When dump() throws, an empty JSON string literal is written instead, so the script still
  // parses.
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return "\"\"";
  }
}

}  // namespace

std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  // Each round finds the earliest match of any placeholder at or after `at`, copies the text
  // before it and then the value. For example, with "a__X__b" and __X__ mapped to "1", found_at is
  // 1, "a1" is appended and `at` moves to 6.
  while (at < text.size()) {
    const std::pair<std::string_view, std::string>* found = nullptr;
    std::size_t found_at = std::string_view::npos;
    for (const auto& entry : values) {
      const std::size_t pos = text.find(entry.first, at);
      // A missing placeholder gives npos, which never beats a real match; on a tie, the entry
      // listed first in `values` wins because only a strictly smaller position replaces it.
      if (pos < found_at) {
        found_at = pos;
        found = &entry;
      }
    }
    if (found == nullptr) {
      break;
    }
    out.append(text.substr(at, found_at - at));
    out.append(found->second);
    at = found_at + found->first.size();
  }
  // Copies the text left after the last match, or the whole template when no placeholder occurs.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

std::string bridge_script(std::string_view saved_token) {
  return fill_placeholders(
      embedded::kBridgeJs,
      {{"__QOR_SAVED_TOKEN__", json_literal(std::string(saved_token))},
       {"__QOR_VERSION__", json_literal(std::string(build::kVersion))},
       {"__QOR_BRIDGE_ORIGINS__", Json(service::bridge_origins()).dump()}});
}

std::string invoke_script() {
  // The asset origin comes first, followed by each service origin.
  Json origins = Json::array({service::kAssetOrigin});
  for (const auto& origin : service::service_origins()) {
    origins.push_back(origin);
  }
  return fill_placeholders(embedded::kInvokeJs, {{"__QOR_INVOKE_ORIGINS__", origins.dump()},
                                                 {"__QOR_IPC_URL__", Json(service::kIpcUrl).dump()}});
}

}  // namespace qor
