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

}  // namespace qor
