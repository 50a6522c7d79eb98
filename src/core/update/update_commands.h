// The command that installs the verified update; the check and the download run as tasks of the
// asynchronous runtime (see AsyncRuntime and update_client.h).
#pragma once

#include <functional>
#include <string_view>

#include "core/context/host.h"
#include "core/update/manifest.h"

namespace qor {

// Installs the verified download and ends this process with status 0; `answer` is called once,
// on the UI thread, with null before the exit or with the error text (the client then keeps
// running). The file is hashed again off the UI thread first: "update_hash_mismatch" when it
// changed since it was verified, the system's message when it cannot be read.
//
// The Windows installer is started with "/S" "/UPDATE" (a start failure is the system's message).
// The Debian package is handed to the package manager while the panel shows the installing
// state; every failure is shown in the panel too, and on success the installed program is
// started once this process has ended. A program that is not the packaged one refuses with
// "update_not_packaged", and a package that is not newer than this program (in dpkg's order)
// with "update_not_newer"; both change nothing. Both fail with "update_lock" and
// "downloaded_update_missing" (nothing downloaded, or the file is gone). UI thread.
void launch_downloaded_update(Host& host, UpdatePackage package,
                              std::function<void(Result<Json>)> answer);

// The same for this system's kind of package.
void launch_downloaded_update(Host& host, std::function<void(Result<Json>)> answer);

}  // namespace qor
