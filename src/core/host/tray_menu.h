// The tray menu and the media keys: the controls that work while the main window is hidden.
#pragma once

#include <string_view>
#include <vector>

#include "core/context/host.h"
#include "core/ports/hotkeys.h"
#include "core/ports/tray.h"

namespace qor {

// The menu, top to bottom; the autostart label shows a check mark when launch at login is on.
std::vector<TrayItem> tray_menu_items(bool launch_at_login);

// Builds the tray icon and menu (errors stop start-up) and registers the media keys (a key that
// cannot be had is skipped). UI thread.
[[nodiscard]] Result<void> build_tray(Host& host);
void register_media_keys(Host& host);

// A chosen menu item. UI thread.
void on_tray_item(Host& host, std::string_view id);

// The transport action of a media key.
std::string_view media_key_action(MediaKey key);

// Ends the process with code 0; closing the main window is then allowed. UI thread.
void quit(Host& host);

}  // namespace qor
