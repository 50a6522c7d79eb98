// Paths on Windows: the data directory is the roaming application-data known folder joined with
// the application identifier; the temporary folder is GetTempPathW's; the executable is this
// process's module file.
#pragma once

#include "core/ports/paths.h"

namespace qor::win {

class WinPaths final : public Paths {
 public:
  Result<std::filesystem::path> data_dir() const override;
  Result<std::filesystem::path> temp_dir() const override;
  Result<std::filesystem::path> executable_path() const override;
};

}  // namespace qor::win
