// Toast windows: small borderless windows in the bottom-right corner of the primary work area
// that announce one event each, stacked newest at the bottom, closing by themselves after 8.5 s
// or when clicked. On a desktop whose shell cannot keep such a window in its corner and out of
// the focus, each toast is the desktop's own notification instead, with the same texts and the
// same click. A notification that cannot become a toast window becomes a system notification.
// Failures never reach the caller.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

struct Host;

inline constexpr std::chrono::milliseconds kToastLifetime{8500};

// What an announcement hands over: the de-duplication key, the kind that selects a counter
// ("message", "news", "mail", anything else as other), the display texts, the icon (an https
// address, a service path or empty) and the address a click opens (may be empty).
struct Notification {
  std::string key;
  std::string kind;
  std::string title;
  std::string body;
  std::string icon;
  std::string target;
  friend bool operator==(const Notification&, const Notification&) = default;
};

// Shows the notification unless the main window is visible and focused or its key was seen:
// counts it, refreshes the title, opens a toast (evicting the oldest when the corner is full) and
// starts its timer, or hands it to the desktop's notifications. Any thread: the work runs on the
// UI thread.
void show_toast(Host& host, Notification notification);

// Forgets the toast, re-stacks the others and closes its window when it still has one. Safe for a
// label that is gone. UI thread.
void close_toast(Host& host, std::string_view label);

// Moves every open toast to its slot. UI thread.
void layout_toasts(Host& host);

// A toast was destroyed by any means: forget it and re-stack the others. UI thread.
void on_toast_destroyed(Host& host, std::string_view label);

// The commands of the toast page: a click on the card closes the toast and brings the main window
// forward on the toast's target when that is a service page; the close button closes it. Both
// answer null. UI thread.
Result<Json> toast_open(Host& host, std::string_view label);
Result<Json> toast_close(Host& host, std::string_view label);

}  // namespace qor
