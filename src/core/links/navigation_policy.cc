#include "core/links/navigation_policy.h"

#include <algorithm>
#include <array>

#include "core/context/window_labels.h"
#include "core/links/deep_links.h"
#include "core/service/origins.h"
#include "core/util/url.h"

namespace qor {
namespace {

constexpr std::string_view kSteamCommunityHost = "steamcommunity.com";

// The providers' hosts that load inside the client (the service's own three are asked of
// service/origins). Exact names; parsed addresses arrive with their host in lower case.
constexpr std::array<std::string_view, 20> kProviderHosts = {
    // YouTube: www, bare, mobile, short links, the no-cookie embed host and its www form.
    "www.youtube.com", "youtube.com", "m.youtube.com", "youtu.be", "youtube-nocookie.com",
    "www.youtube-nocookie.com",
    // Steam: community (sign-in) and store.
    kSteamCommunityHost, "store.steampowered.com",
    // Spotify: sign-in and web player.
    "accounts.spotify.com", "open.spotify.com",
    // Yandex: music, passport (sign-in), bare.
    "music.yandex.ru", "passport.yandex.ru", "yandex.ru",
    // Payments: YooMoney, YooKassa.
    "yoomoney.ru", "yookassa.ru",
    // Xsolla: secure, sandbox, checkout, payments, login.
    "secure.xsolla.com", "sandbox-secure.xsolla.com", "checkout.xsolla.com", "payments.xsolla.com",
    "login.xsolla.com"};

// Every subdomain of these providers; Xsolla's bare domain is not itself allowed.
constexpr std::array<std::string_view, 3> kProviderSuffixes = {".xsolla.com", ".yoomoney.ru",
                                                               ".yookassa.ru"};

constexpr std::array<std::string_view, 4> kOutsideSchemes = {"https", "http", "mailto", "tel"};

bool is_deep_link(std::string_view url) {
  const auto parsed = Url::parse(url);
  return parsed && parsed->scheme() == kDeepLinkScheme;
}

bool is_web(std::string_view url) {
  const auto parsed = Url::parse(url);
  return parsed && (parsed->scheme() == "https" || parsed->scheme() == "http");
}

}  // namespace

bool is_allowed_in_app(std::string_view address) {
  const auto url = Url::parse(address);
  if (!url) {
    return false;
  }
  const std::string& scheme = url->scheme();
  if (scheme == service::kAssetScheme || scheme == "about" || scheme == "blob" ||
      scheme == "data") {
    return true;
  }
  if (scheme != "https" && scheme != "http") {
    return false;
  }
  const std::string& host = url->host();
  return service::is_service_host(host, url->port()) ||
         std::ranges::find(kProviderHosts, host) != kProviderHosts.end() ||
         std::ranges::any_of(kProviderSuffixes,
                             [&](std::string_view suffix) { return host.ends_with(suffix); });
}

bool is_steam_profile(std::string_view address) {
  const auto url = Url::parse(address);
  if (!url || url->host() != kSteamCommunityHost || url->has_opaque_path()) {
    return false;
  }
  std::vector<std::string_view> segments;
  std::string_view path = url->path();
  while (!path.empty()) {
    const auto slash = path.find('/');
    if (const auto segment = path.substr(0, slash); !segment.empty()) {
      segments.push_back(segment);
    }
    path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
  }
  return segments.size() == 2 && (segments[0] == "id" || segments[0] == "profiles");
}

Result<void> open_outside(Host& host, std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed) {
    return fail("invalid_url");
  }
  if (std::ranges::find(kOutsideSchemes, parsed->scheme()) == kOutsideSchemes.end()) {
    return fail("protocol_not_allowed");
  }
  return host.opener.open(parsed->href());
}

Shell::NavigationDecision decide_navigation(Host& host, std::string_view label,
                                            std::string_view url, bool user_gesture) {
  if (label != kMainLabel) {
    return Shell::NavigationDecision::Allow;
  }
  const bool allowed_in_app = is_allowed_in_app(url);
  if (!user_gesture && !allowed_in_app && !is_web(url)) {
    return Shell::NavigationDecision::Cancel;
  }
  if (is_deep_link(url)) {
    handle_deep_link(host, url);
    return Shell::NavigationDecision::Cancel;
  }
  if (!is_steam_profile(url) && allowed_in_app) {
    return Shell::NavigationDecision::Allow;
  }
  // The window stays where it is whether or not the system could open the address.
  (void)open_outside(host, url);
  return Shell::NavigationDecision::Cancel;
}

void on_new_window_request(Host& host, std::string_view label, std::string_view url) {
  // window.open() without an address asks for a blank window: there is nothing to show, and
  // loading about:blank in the main window would throw the site away.
  if (label != kMainLabel || url.empty() || url == "about:blank") {
    return;
  }
  if (is_deep_link(url)) {
    handle_deep_link(host, url);
    return;
  }
  if (!is_allowed_in_app(url) || is_steam_profile(url)) {
    (void)open_outside(host, url);
    return;
  }
  if (is_web(url) && host.shell.has_window(kMainLabel)) {
    (void)host.shell.navigate(kMainLabel, url);
  }
}

Result<Json> open_external_url(Host& host, const std::string& url) {
  if (auto opened = open_outside(host, url); !opened) {
    return fail(opened.error());
  }
  return nullptr;
}

}  // namespace qor
