// Starting another program.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include "core/util/result.h"

namespace qor {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` as a new process with exactly these arguments (UTF-8, each passed as one
  // argument whatever it contains; no shell is involved). Does not wait for the process and keeps
  // no handle to it. Errors carry the system's message text. Any thread.
  [[nodiscard]] virtual Result<void> launch(const std::filesystem::path& program,
                                            std::span<const std::string> arguments) = 0;
};

}  // namespace qor
