// Steam sign-in inside the main window: the site hands over the address of its own Steam sign-in
// page, and the client loads it in the main window (the navigation policy keeps the whole round
// trip there) after removing the "mobile" parameter from the two sign-in paths. UI thread.
#pragma once

#include <string>
#include <string_view>

#include "core/context/host.h"

namespace qor {

// The address to load for `url` (absolute, or relative to the service root): fails with
// "invalid_steam_url" when it is neither, "steam_url_host_not_allowed" when its host is not one of
// the three service hosts (any scheme passes). On "/auth/steam" and "/auth/steam/callback"
// (trailing slashes aside) every query pair named exactly "mobile" is dropped and the rest
// written again form-encoded; other addresses come back in their normalised form.
[[nodiscard]] Result<std::string> steam_login_address(std::string_view url);

// The command: loads that address in the main window; "main_window_missing" without one.
[[nodiscard]] Result<Json> open_steam_login(Host& host, const std::string& url);

}  // namespace qor
