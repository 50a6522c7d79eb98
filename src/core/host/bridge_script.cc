/*
 * Fills the embedded bridge script's placeholders with JSON literals: the saved token, the build
 * version and the two bridge origins. Each value therefore lands in the script as a quoted string
 * or an array.
 */
#include "core/host/bridge_script.h"

#include "core/commands/capability.h"
#include "core/service/service.h"
#include "core/util/result.h"

namespace qor {

namespace embedded {
extern const std::string_view kBridgeJs;
}

namespace {

std::string json_literal(const Json& value) {
  try {
    return value.dump();
  } catch (const Json::exception&) {
    return "\"\"";
  }
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

std::string bridge_script(std::string_view saved_token) {
  std::string script(embedded::kBridgeJs);
  // The bridge serves the site on the service host and the bare domain, not the www host.
  const Json origins = {https_origin(service::kHost), https_origin(service::kApexHost)};
  replace_all(script, "__QOR_SAVED_TOKEN__", json_literal(std::string(saved_token)));
  replace_all(script, "__QOR_VERSION__", json_literal(std::string(build::kVersion)));
  replace_all(script, "__QOR_BRIDGE_ORIGINS__", origins.dump());
  return script;
}

}  // namespace qor
