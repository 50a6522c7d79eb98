/*
 * Folds host[:port] strings to ASCII lower case and drops a trailing ":443", then compares a
 * candidate against the three hosts in that same form. Origins compare whole against the strings
 * https_origin builds. Host names compare after host_name strips each entry's port. Addresses are
 * parsed with Boost.URL and must be https with an authority before their host and port are
 * checked.
 */
#include "core/service/origins.h"

#include <algorithm>
#include <boost/url/parse.hpp>


namespace qor::service {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) {
    // Only A to Z are folded, whatever the locale; other bytes, UTF-8 included, pass unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return out;
}

std::string without_default_port(std::string_view host_and_port) {
  std::string host = lower(host_and_port);
  // Only an exact ":443" suffix goes: "host:8443" keeps its port, because its last four characters
  // are "8443".
  if (host.ends_with(":443")) {
    host.resize(host.size() - 4);
  }
  return host;
}

}  // namespace

std::string https_origin(std::string_view host_and_port) {
  return "https://" + without_default_port(host_and_port);
}

std::vector<std::string> service_origins(const Hosts& hosts) {
  return {https_origin(hosts.service), https_origin(hosts.apex), https_origin(hosts.www)};
}

std::vector<std::string> bridge_origins(const Hosts& hosts) {
  return {https_origin(hosts.service), https_origin(hosts.apex)};
}

bool is_service_origin(std::string_view origin, const Hosts& hosts) {
  const auto origins = service_origins(hosts);
  return std::ranges::find(origins, lower(origin)) != origins.end();
}

bool is_service_host_name(std::string_view host, const Hosts& hosts) {
  const std::string wanted = lower(host);
  return std::ranges::any_of(hosts.all(),
                             [&](std::string_view entry) { return lower(host_name(entry)) == wanted; });
}

bool is_service_host(std::string_view host, std::string_view port, const Hosts& hosts) {
  if (host.empty()) {
    return false;
  }
  // Rebuilds host:port so that the default-port rule applies: ("Host", "443") and ("Host", "")
  // both become "host".
  std::string authority(host);
  if (!port.empty()) {
    authority += ":" + std::string(port);
  }
  const std::string wanted = without_default_port(authority);
  return std::ranges::any_of(hosts.all(), [&](std::string_view entry) {
    return without_default_port(entry) == wanted;
  });
}

bool is_service_url(std::string_view url, const Hosts& hosts) {
  const auto parsed = boost::urls::parse_uri(url);
  // Relative references, other schemes and addresses without a host never match.
  if (!parsed || parsed->scheme_id() != boost::urls::scheme::https || !parsed->has_authority()) {
    return false;
  }
  return is_service_host(parsed->encoded_host(), parsed->port(), hosts);
}

}  // namespace qor::service
