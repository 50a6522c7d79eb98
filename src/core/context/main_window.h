// Bringing the main window forward: what the tray, toasts, deep links and the site all do to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"
#include "core/util/result.h"

namespace qor {

struct Host;

// Navigates the main window to `url` when one is given, then un-minimises, shows and focuses it
// and marks the activity as viewed. Failures of each step are ignored; without a main window
// nothing happens. Any thread: the work runs on the UI thread.
void show_main_window(Host& host, std::optional<std::string> url = std::nullopt);

// What closing the main window does: hides it, the tray bringing it back, or minimises it while no
// tray shows the icon, so that the desktop's dock or window list still can. UI thread.
[[nodiscard]] Result<void> put_main_window_away(Host& host);

// Runs `script` in the main window's document only while that document is on one of the bridge's
// origins, checked by the document itself when the script runs: a page of another origin the
// window may show (a provider's sign-in, a data: page) never receives the host's calls or data.
// Any thread: the work runs on the UI thread; without a main window nothing happens.
void run_in_main_page(Host& host, std::string_view script);

// As `run_in_main_page`, with `body` called as a function of `json`, the JSON text of `argument`
// (see Shell::call_script): for calls made often with data that changes.
void call_in_main_page(Host& host, std::string_view body, const Json& argument);

// The script that `run_in_main_page` evaluates.
std::string main_page_script(std::string_view script);

}  // namespace qor
