// Where the client keeps its files, as the system defines it.
#pragma once

#include <filesystem>

#include "core/util/result.h"

namespace qor {

class Paths {
 public:
  virtual ~Paths() = default;
  // The per-user application-data folder joined with the application identifier.
  [[nodiscard]] virtual Result<std::filesystem::path> data_dir() const = 0;
};

}  // namespace qor
