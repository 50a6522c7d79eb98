// The session token: kept in memory for the live connection and the API client, and in
// "session.json" (owner-only permissions) so that sign-in survives a restart. The token is a
// secret: nothing here logs or prints it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

struct AppState;

inline constexpr std::string_view kSessionFile = "session.json";

// The token in "session.json" as it stands, or "" when the file is missing, unreadable or holds no
// string `token`, or when that string holds a control character.
std::string load_session(const std::filesystem::path& data_dir);

// The token in memory; "" when signed out or when the lock is poisoned. Any thread.
std::string current_session_token(AppState& state);

// Stores the trimmed token in memory and on disk, or signs out (deleting the file) when it trims
// to nothing; then asks the live connection to reconnect. Errors: "session_lock", or the system's
// message text when the file cannot be written or deleted (the memory change stays, and no
// reconnect is asked for). Any thread.
[[nodiscard]] Result<void> save_session(AppState& state, std::string_view token);

// Signs out as save_session(state, "") does, but only while the stored token is still `token`,
// the one a refused request was made with: a late refusal of an older session leaves the newer
// one alone. True when the token in memory was cleared (even if the file then could not be
// deleted); false when another token is stored, none is, or the lock is poisoned. Background
// callers have nowhere to report a file error, so none is returned. Any thread.
bool sign_out_if_current(AppState& state, std::string_view token);

}  // namespace qor
