// The one rule for "is this the service?", in the three shapes the client meets it: a page's
// origin (an Origin header, `location.origin`), a host name alone (a TLS peer) and an address's
// host and port. A configured host[:port] matches exactly; the default port 443 counts as none,
// so the service host on any other port is not the service. Host names compare without regard to
// ASCII case; nothing else is folded (no trailing dot, no userinfo).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor::service {

// The client's own schemes: its embedded pages' origin, and the address pages invoke commands at.
inline constexpr std::string_view kAssetScheme = "qor-asset";
inline constexpr std::string_view kAssetOrigin = "qor-asset://localhost";
inline constexpr std::string_view kIpcScheme = "qor-ipc";
inline constexpr std::string_view kIpcUrl = "qor-ipc://localhost/";

// "https://" + host[:port] in lower case, ":443" written as none: the form of an Origin header.
std::string https_origin(std::string_view host_and_port);

// The https origins of the service host, the apex host and the www host.
std::vector<std::string> service_origins();

// The origins the page bridge serves: the service host and the apex host (not www).
std::vector<std::string> bridge_origins();

// True for the exact origin of one of the three service hosts.
bool is_service_origin(std::string_view origin);

// True when host (a DNS name or IP literal, without port) is one of the three hosts' names.
bool is_service_host_name(std::string_view host);

// True when host and port (as written in an address; empty, or "443", for the default) are one
// of the three service hosts.
bool is_service_host(std::string_view host, std::string_view port);

// True for an absolute https address whose host and port are a service host's.
bool is_service_url(std::string_view url);

}  // namespace qor::service
