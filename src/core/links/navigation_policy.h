// Where the main window's addresses go: the main window's navigation and new-window hooks (the
// window keeps what window_hosts allows, deep links go to their handling, the rest to the system's
// handlers) and the command that asks for the system browser. They run on the UI thread.
#pragma once

#include <string_view>

#include "core/context/host.h"
#include "core/links/window_hosts.h"
#include "core/ports/shell.h"

namespace qor {

// Hands an https, http, mailto or tel address to the system opener, in its normalised form, when
// the user's gesture asked for it or outside_opens.h lets it go without one. Fails with
// "invalid_url" (not an absolute URL), "protocol_not_allowed" (another scheme; such addresses
// never reach the opener), "outside_open_too_soon" (dropped, with a line in the log) or the
// opener's message. UI thread.
[[nodiscard]] Result<void> open_outside(Host& host, std::string_view url, bool user_gesture);

// The navigation hook: the main window keeps allowed addresses; a deep link is handed to the
// deep-link handling and anything else to the system opener, and both are cancelled. An address
// that would leave the web (a deep link, mailto:, tel:…) goes anywhere only when the user's
// gesture started the navigation, or when the site's own top document (on a service host) asked
// for a deep link, mailto: or tel: itself: a frame's script, or a third-party page's, cannot
// launch handlers or bring the window forward by itself. An http(s) address asked about before
// the shell can tell a frame's request from the top document's goes to the system browser only
// with the user's gesture, and is cancelled either way. Other windows have no policy.
Shell::NavigationDecision decide_navigation(Host& host, const Shell::NavigationRequest& request);

// The new-window hook: a deep link is handled as one, an outside address goes to the system
// opener, and an http(s) address on an allowed host loads in the main window itself; nothing
// else replaces the site there (data:, blob:, about: or an asset page would show in a window
// without an address bar). Other windows open nothing. `user_gesture`: the user's click or key
// asked for the window.
void on_new_window_request(Host& host, std::string_view label, std::string_view url,
                           bool user_gesture);

// The command: null, or the error of open_outside; it counts as sent without a gesture.
[[nodiscard]] Result<Json> open_external_url(Host& host, const std::string& url);

}  // namespace qor
