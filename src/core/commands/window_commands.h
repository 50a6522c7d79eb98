// The title bar's commands, each one operation on the calling window (the main window: the table
// admits no other caller). Errors are the shell's texts. UI thread.
#pragma once

#include <string_view>

#include "core/context/host.h"

namespace qor {

Result<Json> window_start_drag(Host& host, std::string_view label);
Result<Json> window_minimize(Host& host, std::string_view label);
// Restores a maximised window, maximises any other; a failed state query is the error.
Result<Json> window_toggle_maximize(Host& host, std::string_view label);
// As closing the window: hidden, or minimised while no tray shows the icon.
Result<Json> window_hide(Host& host, std::string_view label);
// The offline page's "retry": loads the address that failed again now.
Result<Json> retry_connection(Host& host, std::string_view label);

}  // namespace qor
