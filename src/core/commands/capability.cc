#include "core/commands/capability.h"

#include <algorithm>
#include <cctype>

#include "core/service/service.h"

namespace qor {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_admitted_window(std::string_view label) {
  return label == "main" || label == "audio" || label.starts_with("toast-");
}

}  // namespace

std::string https_origin(std::string_view host_and_port) {
  std::string host = lower(host_and_port);
  if (host.ends_with(":443")) {
    host.resize(host.size() - 4);
  }
  return "https://" + host;
}

bool is_service_origin(std::string_view origin) {
  const std::string wanted = lower(origin);
  return std::ranges::any_of(service::kAllHosts,
                             [&](std::string_view host) { return https_origin(host) == wanted; });
}

bool capability_admits(const Invocation& call) {
  return call.method == "POST" && is_admitted_window(call.label) &&
         (call.origin == kAssetOrigin || is_service_origin(call.origin));
}

Result<void> ensure_caller(Caller caller, std::string_view label) {
  bool admitted = false;
  switch (caller) {
    case Caller::Main:
      admitted = label == "main";
      break;
    case Caller::Audio:
      admitted = label == "audio";
      break;
    case Caller::Toast:
      admitted = label.starts_with("toast-");
      break;
    case Caller::Any:
      admitted = true;
      break;
  }
  if (!admitted) {
    return fail("command_not_allowed");
  }
  return {};
}

Result<void> ensure_main_window(std::string_view label) {
  return ensure_caller(Caller::Main, label);
}

}  // namespace qor
