// Starting a program on Windows with CreateProcessW; no shell, no wait, no handle kept.
#pragma once

#include "core/ports/launcher.h"

namespace qor::win {

class WinLauncher final : public Launcher {
 public:
  Result<void> launch(const std::filesystem::path& program,
                      std::span<const std::string> arguments) override;
};

}  // namespace qor::win
