// Bringing the main window forward: what the tray, toasts, deep links and the site all do to it.
#pragma once

#include <optional>
#include <string>

namespace qor {

struct Host;

// Navigates the main window to `url` when one is given, then un-minimises, shows and focuses it
// and marks the activity as viewed. Failures of each step are ignored; without a main window
// nothing happens. Any thread: the work runs on the UI thread.
void show_main_window(Host& host, std::optional<std::string> url = std::nullopt);

}  // namespace qor
