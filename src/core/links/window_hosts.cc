#include "core/links/window_hosts.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/service/build_config.h"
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

}  // namespace

bool is_web_address(std::string_view address) {
  const auto url = Url::parse(address);
  return url && (url->scheme() == "https" || url->scheme() == "http");
}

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

bool leaves_the_window(std::string_view address) {
  return is_web_address(address) && (!is_allowed_in_app(address) || is_steam_profile(address));
}

bool is_program_link(std::string_view address) {
  const auto url = Url::parse(address);
  return url &&
         (url->scheme() == "mailto" || url->scheme() == "tel" || url->scheme() == build::kScheme);
}

}  // namespace qor
