// The main window's browser keys: which key does what, and the zoom's steps. UI thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/context/host.h"

namespace qor {

enum class WindowAction {
  Reload,
  ReloadBypassingCache,
  ZoomIn,
  ZoomOut,
  ZoomReset,
  Back,
  Forward,
  Print,
  Find,
};

// The action of a key, or nothing for a key the window leaves alone.
std::optional<WindowAction> window_action_for(const KeyChord& chord);

// The zoom one step in or out from `zoom` (30 % to 300 %, as browsers step), or 1.0 for a reset.
double zoom_after(WindowAction action, double zoom);

// Takes a key of the main window, before its page saw it or once the page left it unhandled: runs
// its action when this is the key's turn (history keys and the mouse's buttons and wheel before
// the page, the rest once the page left them) and answers whether it did. The zoom is kept for the
// next start.
bool on_window_key(Host& host, std::string_view label, const KeyChord& chord, bool before_page);

}  // namespace qor
