// The main window: the service's site in a frameless web view with the page bridge.
#pragma once

#include <string_view>

#include "core/context/host.h"
#include "core/ports/shell.h"

namespace qor {

// Every attribute of the main window, loading the service's root page, with the page bridge
// carrying the token saved at start, at the saved zoom.
WindowSpec main_window_spec(std::string_view saved_token, double zoom = 1.0);

// Creates the main window. Fails when the service's root address is not a valid URL or the shell
// cannot create the window. UI thread.
[[nodiscard]] Result<void> create_main_window(Host& host);

// Rebuilds the main window's page bridge around the token stored now, so that every later load
// hands back that token, or none once signed out. Without a main window nothing happens. Called
// after each change of the token. UI thread.
void refresh_bridge_script(Host& host);

// The same from any thread: the rebuild runs on the UI thread, with the token stored by then.
void post_bridge_script_refresh(Host& host);

}  // namespace qor
