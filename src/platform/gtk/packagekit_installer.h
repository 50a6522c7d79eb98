// Installing the client's package through PackageKit on the system bus (GDBus): a transaction
// from org.freedesktop.PackageKit's CreateTransaction, marked interactive so that polkit may ask
// the user for administrator rights, then InstallFiles on it; the transaction's ErrorCode and
// Finished signals give the outcome.
//
// Starting the installed program in place of this process: main() calls
// start_pending_program() after the application object is gone. It waits (a few seconds at most)
// until the session bus shows the application id without an owner, so the new process becomes
// the single instance instead of forwarding its start to this one. UI thread.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "core/ports/package_installer.h"

namespace qor::gtk {

class PackageKitInstaller final : public PackageInstaller {
 public:
  void install(const std::filesystem::path& package,
               std::function<void(Result<void>)> done) override;
  void start_after_exit(const std::filesystem::path& program) override;

  // Starts the program asked for by start_after_exit, if any, once `application_id` has no owner
  // on the session bus. Call after the event loop has ended and the application was released.
  void start_pending_program(const std::string& application_id);

 private:
  std::optional<std::filesystem::path> pending_program_;
};

}  // namespace qor::gtk
