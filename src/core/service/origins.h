// The one rule for "is this the service?", in the three shapes the client meets it: a page's
// origin (an Origin header, `location.origin`), a host name alone (a TLS peer) and an address's
// host and port. A configured host[:port] matches exactly; the default port 443 counts as none,
// so the service host on any other port is not the service. Host names compare without regard to
// ASCII case; nothing else is folded (no trailing dot, no userinfo in an origin).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/service/service.h"

namespace qor::service {

// The client's own schemes: its embedded pages' origin, and the address pages invoke commands at.
inline constexpr std::string_view kAssetScheme = "qor-asset";
inline constexpr std::string_view kAssetOrigin = "qor-asset://localhost";
inline constexpr std::string_view kIpcScheme = "qor-ipc";
inline constexpr std::string_view kIpcUrl = "qor-ipc://localhost/";

// The service host, the apex host and the www host, each host[:port]; the configured ones unless
// a caller (a test) names others.
struct Hosts {
  std::string_view service;
  std::string_view apex;
  std::string_view www;
  std::array<std::string_view, 3> all() const { return {service, apex, www}; }
};
inline constexpr Hosts kConfiguredHosts{kHost, kApexHost, kWwwHost};

// "https://" + host[:port] in lower case, ":443" written as none: the form of an Origin header.
std::string https_origin(std::string_view host_and_port);

// The https origins of the three hosts.
std::vector<std::string> service_origins(const Hosts& hosts = kConfiguredHosts);

// The origins the page bridge serves: the service host and the apex host (not www).
std::vector<std::string> bridge_origins(const Hosts& hosts = kConfiguredHosts);

// True for the exact origin of one of the three hosts.
bool is_service_origin(std::string_view origin, const Hosts& hosts = kConfiguredHosts);

// True when host (a DNS name or IP literal, without port) is one of the three hosts' names.
bool is_service_host_name(std::string_view host, const Hosts& hosts = kConfiguredHosts);

// True when host and port (as written in an address; empty, or "443", for the default) are one
// of the three hosts.
bool is_service_host(std::string_view host, std::string_view port,
                     const Hosts& hosts = kConfiguredHosts);

// True for an absolute https address whose host and port are one of the three hosts'.
bool is_service_url(std::string_view url, const Hosts& hosts = kConfiguredHosts);

}  // namespace qor::service
