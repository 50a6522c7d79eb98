// The update command that runs on the UI thread; the check and the download run as tasks of the
// asynchronous runtime (see AsyncRuntime and update_client.h).
#pragma once

#include <string_view>

#include "core/context/host.h"

namespace qor {

// Starts the verified installer with "/S" "/UPDATE" and asks the application to exit with 0.
// Fails with "update_lock", "downloaded_update_missing" (nothing downloaded, or the file is gone),
// "update_hash_mismatch" (the file changed since it was verified; it is not started) or the
// system's message when the program cannot start; the client then keeps running. UI thread.
[[nodiscard]] Result<Json> launch_downloaded_update(Host& host, std::string_view label);

}  // namespace qor
