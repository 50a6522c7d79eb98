// Which addresses the main window shows itself: the service's hosts, the providers' hosts of the
// table, the client's own pages, and no Steam profile. Pure predicates (any thread, and the
// engine's web processes, which stop a top-level load that leaves the window before it is sent).
#pragma once

#include <string_view>

namespace qor {

// True for an absolute http(s) address.
bool is_web_address(std::string_view address);

// True for the client's asset pages, about:, blob: and data:, and for http(s) addresses on a
// service host (host and port) or on a provider host of the table. False for anything unparsable.
bool is_allowed_in_app(std::string_view address);

// True for a profile page on the Steam community host: exactly two non-empty path segments, the
// first "id" or "profiles".
bool is_steam_profile(std::string_view address);

// True for an http(s) address the main window does not show itself: the system browser's.
bool leaves_the_window(std::string_view address);

// True for a link the main window hands to a program instead of loading it: mailto:, tel:, or a
// link of the client's own scheme.
bool is_program_link(std::string_view address);

}  // namespace qor
