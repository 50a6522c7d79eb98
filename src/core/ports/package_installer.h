// Installing a downloaded package of the client with the system's package manager, and starting
// the installed program in place of this process.
#pragma once

#include <filesystem>
#include <functional>

#include "core/util/result.h"

namespace qor {

class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // Hands `package` to the package manager, which may ask the user for administrator rights.
  // `done` runs once, on the UI thread, with nothing on success or the reason of the failure (the
  // package manager's own text, or the system's when the manager cannot be reached). UI thread.
  virtual void install(const std::filesystem::path& package,
                       std::function<void(Result<void>)> done) = 0;
  // Starts `program` without arguments once this process has ended its event loop and given up
  // its single-instance name, so the new process runs as the first instance. UI thread.
  virtual void start_after_exit(const std::filesystem::path& program) = 0;
};

}  // namespace qor
