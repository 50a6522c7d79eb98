// What window events mean to the host. UI thread.
#pragma once

#include <string_view>

#include "core/context/host.h"

namespace qor {

// A close request of the main window hides it instead, unless the client is quitting; focusing it
// marks the activity as viewed. While it is shown, the player is kept ready. A destroyed toast is
// forgotten and the others re-stacked. Other events and windows need nothing here.
CloseResponse on_window_event(Host& host, std::string_view label, WindowEvent event);

}  // namespace qor
