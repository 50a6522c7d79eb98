// The session commands pages invoke. UI thread.
#pragma once

#include <string_view>

#include "core/context/host.h"

namespace qor {

// The token in memory, "" when signed out.
Result<Json> get_session_token(Host& host);
// Stores the trimmed token (signs out when blank). A token that still holds a control character
// is refused with the argument error, and nothing changes.
Result<Json> set_session(Host& host, std::string_view token);
// Signs out and stops the local player.
Result<Json> clear_session(Host& host);

}  // namespace qor
