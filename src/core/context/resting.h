// Rest: once the user has had none of the client's windows in view for a while, the process
// gives back the memory it no longer uses.
#pragma once

#include "core/context/host.h"

namespace qor {

// Starts the wait for the rest; called each time the main window is put away. UI thread.
void rest_once_unseen(Host& host);

// Ends the rest, or the wait for it, as the main window comes into view. UI thread.
void stop_resting(Host& host);

}  // namespace qor
