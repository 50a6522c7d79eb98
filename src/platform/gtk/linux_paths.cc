#include "platform/gtk/linux_paths.h"

#include <glib.h>

#include <system_error>

#include "core/service/build_config.h"

namespace qor::gtk {

Result<std::filesystem::path> LinuxPaths::data_dir() const {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') {
    return fail("the user data directory is unknown");
  }
  return std::filesystem::path(base) / build::kAppId;
}

// The user's own runtime folder (GLib falls back to the user's cache folder without one), not the
// shared /tmp where another local user could prepare a path first.
Result<std::filesystem::path> LinuxPaths::temp_dir() const {
  return std::filesystem::path(g_get_user_runtime_dir());
}

Result<std::filesystem::path> LinuxPaths::executable_path() const {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return fail(error.message());
  }
  return path;
}

}  // namespace qor::gtk
