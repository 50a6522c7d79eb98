// The decisions behind toast windows, apart from any window: which counter a notification raises,
// whether its key is new, the payload the toast page reads, which icon it shows, how many toasts
// fit and where each one goes, which toast a new one evicts, and whether a clicked toast's target
// may be opened. Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/shell.h"
#include "core/state/activity_state.h"
#include "core/state/app_state.h"

namespace qor {

inline constexpr Size kToastSize{340, 92};
inline constexpr std::size_t kMaxToasts = 4;
inline constexpr std::size_t kMaxSeenKeys = 300;
// From the work area's right and bottom edges, and between stacked toasts.
inline constexpr int kToastMargin = 18;
inline constexpr int kToastGap = 10;

// Records the key and counts the notification under its kind ("message", "news", "mail", anything
// else as other; saturating). False, and nothing changed, when the key was seen before. More than
// kMaxSeenKeys keys empty the memory, the new one included.
bool admit_notification(ActivityState& activity, const std::string& key, std::string_view kind);

// The title a toast shows: the caller's, or "QOR CLUB" when it is blank.
std::string toast_title(std::string_view title);

// The toast page's payload as compact JSON: the toast's title, the body as given and the resolved
// icon address.
std::string toast_payload(std::string_view title, std::string_view body, std::string_view icon);

// A service path ("/…") on the service origin, an absolute https address read as the web engine
// reads it (Url) and serialised, or the embedded default picture for anything else.
std::string resolve_icon_url(std::string_view icon);

// How many toasts of `toast_height` stack in the work area without leaving it: at most
// kMaxToasts, at least one.
std::size_t toast_capacity(const Rect& work_area, int toast_height);

// The top-left corner of the toast in `slot` (0 for the newest, at the bottom-right corner).
Rect toast_position(const Rect& work_area, Size toast, std::size_t slot);

// Puts the label at the front with its target. When `capacity` toasts are open already, the
// oldest leave until there is room; their labels are returned, oldest first.
std::vector<std::string> register_toast(ToastRegistry& toasts, const std::string& label,
                                        std::string target, std::size_t capacity);

// Removes every trace of the label.
void forget_toast(ToastRegistry& toasts, std::string_view label);

// The address a click on the toast may open: its recorded target when that is an https address
// on a service host; nothing otherwise.
std::optional<std::string> checked_target(std::string_view target);

}  // namespace qor
