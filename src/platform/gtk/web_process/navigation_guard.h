// What the client's web-process extension (navigation_guard.cc, loaded into every web process of
// the client's views) tells the window it belongs to.
#pragma once

namespace qor::gtk {

// A page's own top-level load was stopped before its request left, because its address (the
// message's string parameter) is one the main window does not show itself: an outside host, or a
// mailto:, tel: or deep link the top document asked for.
inline constexpr char kLeavesTheWindowMessage[] = "qor-leaves-the-window";

// The guard watches the page: sent once for every page, before its first load.
inline constexpr char kGuardedMessage[] = "qor-guarded";

// The user put a caret or a selection into the page, typically to type: the first one in each
// page is told.
inline constexpr char kTypingMessage[] = "qor-typing";

// The scheme a stopped first document request is sent to instead of its host: the window fails
// every request for it as cancelled.
inline constexpr char kStoppedScheme[] = "qor-stopped";
inline constexpr char kStoppedUrl[] = "qor-stopped:";

// The folder of the extension, next to the program: "web-extensions" in the build tree, and
// "../lib/qor-club-desktop/web-extensions" from the installed program.
inline constexpr char kBuildTreeExtensionFolder[] = "web-extensions";
inline constexpr char kInstalledExtensionFolder[] = "../lib/qor-club-desktop/web-extensions";
// The extension's file in that folder.
inline constexpr char kExtensionModule[] = "libqor-navigation-guard.so";

}  // namespace qor::gtk
