// Where the client keeps its files and where it runs from, as the system defines them.
// Thread-safe.
#pragma once

#include <filesystem>

#include "core/util/result.h"

namespace qor {

class Paths {
 public:
  virtual ~Paths() = default;
  // The per-user application-data folder joined with the application identifier.
  [[nodiscard]] virtual Result<std::filesystem::path> data_dir() const = 0;
  // The system's per-user temporary folder.
  [[nodiscard]] virtual Result<std::filesystem::path> temp_dir() const = 0;
  // The full path of the running executable. Errors carry the system's message text.
  [[nodiscard]] virtual Result<std::filesystem::path> executable_path() const = 0;
};

}  // namespace qor
