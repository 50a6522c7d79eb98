// The main window: the service's site in a frameless web view, and the one routine that brings it
// forward.
#pragma once

#include <optional>
#include <string>

#include "core/host/host.h"
#include "core/ports/shell.h"

namespace qor {

inline constexpr std::string_view kMainLabel = "main";

// Every attribute of the main window, loading the service's root page, with the page bridge
// carrying the token saved at start.
WindowSpec main_window_spec(std::string_view saved_token);

// Creates the main window. Fails when the service's root address is not a valid URL or the shell
// cannot create the window. UI thread.
[[nodiscard]] Result<void> create_main_window(Host& host);

// Navigates the main window to `url` when one is given, then un-minimises, shows and focuses it
// and marks the activity as viewed. Failures of each step are ignored; without a main window
// nothing happens. Any thread: the work runs on the UI thread.
void show_main_window(Host& host, std::optional<std::string> url = std::nullopt);

}  // namespace qor
