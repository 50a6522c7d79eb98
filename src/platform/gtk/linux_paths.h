// Paths on Linux: the data directory is $XDG_DATA_HOME (default ~/.local/share) joined with the
// application identifier; the temporary folder is GLib's ($TMPDIR, default /tmp); the executable
// is what /proc/self/exe names.
#pragma once

#include "core/ports/paths.h"

namespace qor::gtk {

class LinuxPaths final : public Paths {
 public:
  Result<std::filesystem::path> data_dir() const override;
  Result<std::filesystem::path> temp_dir() const override;
  Result<std::filesystem::path> executable_path() const override;
};

}  // namespace qor::gtk
