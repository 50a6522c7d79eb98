#include "core/links/navigation_policy.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/context/window_labels.h"
#include "core/links/deep_links.h"
#include "core/links/outside_opens.h"
#include "core/service/origins.h"
#include "core/util/url.h"

namespace qor {
namespace {

constexpr std::array<std::string_view, 4> kOutsideSchemes = {"https", "http", "mailto", "tel"};

bool is_deep_link(std::string_view url) {
  const auto parsed = Url::parse(url);
  return parsed && parsed->scheme() == kDeepLinkScheme;
}

bool may_leave_the_web(const Shell::NavigationRequest& request) {
  if (request.user_gesture) {
    return true;
  }
  // The site's own script hands its links on by itself (after a fetch, say); a frame, or a
  // third-party page the window shows, needs its user's click.
  return request.requester == Shell::Requester::TopDocument &&
         service::is_service_url(request.document) && is_program_link(request.url);
}

}  // namespace

Result<void> open_outside(Host& host, std::string_view url, bool user_gesture) {
  const auto parsed = Url::parse(url);
  if (!parsed) {
    return fail("invalid_url");
  }
  if (std::ranges::find(kOutsideSchemes, parsed->scheme()) == kOutsideSchemes.end()) {
    return fail("protocol_not_allowed");
  }
  if (!admit_outside_open(host, user_gesture)) {
    // The address stays out of the log: it may carry what the page put in it.
    std::fprintf(stderr,
                 "an outside address (%s:) sent without the user's gesture was dropped: another "
                 "went less than %llu ms before\n",
                 parsed->scheme().c_str(), static_cast<unsigned long long>(kUngesturedOpenGapMs));
    return fail("outside_open_too_soon");
  }
  return host.opener.open(parsed->href());
}

Shell::NavigationDecision decide_navigation(Host& host, const Shell::NavigationRequest& request) {
  const std::string_view url = request.url;
  if (request.label != kMainLabel) {
    return Shell::NavigationDecision::Allow;
  }
  const bool allowed_in_app = is_allowed_in_app(url);
  if (!allowed_in_app && !is_web_address(url) && !may_leave_the_web(request)) {
    return Shell::NavigationDecision::Cancel;
  }
  if (is_deep_link(url)) {
    handle_deep_link(host, url);
    return Shell::NavigationDecision::Cancel;
  }
  if (!is_steam_profile(url) && allowed_in_app) {
    return Shell::NavigationDecision::Allow;
  }
  // Without the guard the shell asks before any document's request leaves, a frame's included:
  // only the user's gesture hands such an address to the browser, so a frame of another host
  // opens nothing by loading.
  if (request.requester == Shell::Requester::AnyDocument && is_web_address(url) &&
      !request.user_gesture) {
    return Shell::NavigationDecision::Cancel;
  }
  // The window stays where it is whether or not the system could open the address.
  (void)open_outside(host, url, request.user_gesture);
  return Shell::NavigationDecision::Cancel;
}

void on_new_window_request(Host& host, std::string_view label, std::string_view url,
                           bool user_gesture) {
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
    (void)open_outside(host, url, user_gesture);
    return;
  }
  if (is_web_address(url) && host.shell.has_window(kMainLabel)) {
    (void)host.shell.navigate(kMainLabel, url);
  }
}

Result<Json> open_external_url(Host& host, const std::string& url) {
  // The command cannot tell the user's click from a script's call.
  if (auto opened = open_outside(host, url, false); !opened) {
    return fail(opened.error());
  }
  return nullptr;
}

}  // namespace qor
