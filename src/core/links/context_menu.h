// What the main window's context menu keeps of the engine's entries (the entry it adds to a link
// that leaves the window is offered for links window_hosts calls so).
#pragma once

#include "core/service/build_config.h"

namespace qor {

enum class MenuEntry {
  // Opens a link, picture, frame or media in a second window.
  OpenInNewWindow,
  // Saves a link, picture or media into a place the user never chose.
  SaveToDisk,
  // The engine's page inspector.
  Inspect,
  // Copy, paste, select all, spelling, the link's own entries…
  Other,
};

// Whether the menu keeps the entry: nothing opens a second window or saves a file on its own;
// the page inspector stays in demo and test builds only.
bool keeps_menu_entry(MenuEntry entry, bool dev_build = build::kDevBuild);

}  // namespace qor
