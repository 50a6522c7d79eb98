/*
 * Builds the service's addresses and user agents from build-time constants, takes the name out of
 * a host entry, and finds a development CA file.
 */
#include "core/service/service.h"

#include "core/util/utf8_path.h"

namespace qor::service {

std::string base_url() { return "https://" + std::string(kHost) + "/"; }

std::string live_url() { return "wss://" + std::string(kHost) + std::string(kLivePath); }

std::string web_user_agent() {
  return "QOR-CLUB-Velt/" + std::string(build::kVersion) + " Windows";
}

std::string http_user_agent() {
  return std::string(build::kProductName) + "/" + std::string(build::kVersion);
}

std::string_view host_name(std::string_view host_and_port) {
  // A bracketed IPv6 literal keeps its brackets; without a closing bracket the whole entry is
  // returned.
  if (host_and_port.starts_with('[')) {
    const auto end = host_and_port.find(']');
    return end == std::string_view::npos ? host_and_port : host_and_port.substr(0, end + 1);
  }
  // With no colon, find gives npos and the whole entry is kept.
  return host_and_port.substr(0, host_and_port.find(':'));
}

std::optional<std::filesystem::path> dev_ca_file(const Environment& env) {
  // In release builds the environment is never read.
  if constexpr (!build::kDevBuild) {
    return std::nullopt;
  }
  auto value = env.get("QOR_DEV_CA_FILE");
  // A variable that is set but empty counts as unset.
  if (!value || value->empty()) {
    return std::nullopt;
  }
  return path_from_utf8(*value);
}

}  // namespace qor::service
