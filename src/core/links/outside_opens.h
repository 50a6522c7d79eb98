// How often the main window hands addresses to the system's handlers (the browser, the mail and
// telephone programs) when nobody asked: what the user's click or key started always goes; what a
// script, a redirect or the site's command sends without one goes at most once per
// kUngesturedOpenGapMs, and the rest is dropped, so no page can open a stream of outside windows.
#pragma once

#include <cstdint>
#include <optional>

#include "core/context/host.h"

namespace qor {

inline constexpr std::uint64_t kUngesturedOpenGapMs = 5000;

// Whether an open may go at `now_ms`, given when the last one without a gesture went (nothing for
// never). A clock set back before that time counts as the gap having passed.
bool may_open_outside(bool user_gesture, std::optional<std::uint64_t> last_ungestured_ms,
                      std::uint64_t now_ms);

// The same for the main window now, counting an open without a gesture that may go. UI thread.
bool admit_outside_open(Host& host, bool user_gesture);

}  // namespace qor
