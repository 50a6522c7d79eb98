// The main window's title built from the unread counters, and what bringing the window forward
// does to them.
#pragma once

#include <string>

#include "core/state/activity_state.h"

namespace qor {

struct Host;

// "QOR CLUB" when nothing is unread, otherwise the product name with the total and the mail,
// message and news counts.
std::string activity_title(const ActivityState& activity);

// Sets the main window's title from the counters as they are when the UI thread gets to it.
// Nothing happens while the activity lock is poisoned or without a main window. Any thread.
void refresh_title(Host& host);

// Zeroes the news and other counters and refreshes the title. Any thread.
void mark_viewed(Host& host);

}  // namespace qor
