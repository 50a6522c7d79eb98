#include "core/links/steam_login.h"

#include "core/context/window_labels.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "core/util/url.h"

namespace qor {

Result<std::string> steam_login_address(std::string_view url) {
  const auto root = Url::parse(service::base_url());
  auto address = root ? Url::parse(url, *root) : root;
  if (!address) {
    return fail("invalid_steam_url");
  }
  if (!service::is_service_host(address->host(), address->port())) {
    return fail("steam_url_host_not_allowed");
  }
  std::string_view path = address->path();
  while (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  if (path == "/auth/steam" || path == "/auth/steam/callback") {
    FormPairs pairs = parse_form(address->query().value_or(""));
    std::erase_if(pairs, [](const auto& pair) { return pair.first == "mobile"; });
    // No pairs left means no query at all, as URLSearchParams writes it.
    address->set_query(pairs.empty() ? std::nullopt : std::optional(serialize_form(pairs)));
  }
  return address->href();
}

Result<Json> open_steam_login(Host& host, const std::string& url) {
  auto address = steam_login_address(url);
  if (!address) {
    return fail(address.error());
  }
  if (!host.shell.has_window(kMainLabel)) {
    return fail("main_window_missing");
  }
  if (auto navigated = host.shell.navigate(kMainLabel, *address); !navigated) {
    return fail(navigated.error());
  }
  return nullptr;
}

}  // namespace qor
