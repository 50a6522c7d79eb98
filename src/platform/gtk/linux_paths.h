// Paths on Linux: the data directory is $XDG_DATA_HOME (default ~/.local/share) joined with the
// application identifier.
#pragma once

#include "core/ports/paths.h"

namespace qor::gtk {

class LinuxPaths final : public Paths {
 public:
  Result<std::filesystem::path> data_dir() const override;
};

}  // namespace qor::gtk
