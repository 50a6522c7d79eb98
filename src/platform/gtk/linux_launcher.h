// Starting a program on Linux with g_spawn_async: the file itself is executed (no shell, no
// search path), the child's descriptors other than the standard three are closed, and GLib reaps
// it. Any thread.
#pragma once

#include "core/ports/launcher.h"

namespace qor::gtk {

class LinuxLauncher final : public Launcher {
 public:
  Result<void> launch(const std::filesystem::path& program,
                      std::span<const std::string> arguments) override;
};

}  // namespace qor::gtk
