#include "platform/gtk/linux_paths.h"

#include <glib.h>

#include "core/service/build_config.h"

namespace qor::gtk {

Result<std::filesystem::path> LinuxPaths::data_dir() const {
  const char* base = g_get_user_data_dir();
  if (base == nullptr || *base == '\0') {
    return fail("the user data directory is unknown");
  }
  return std::filesystem::path(base) / build::kAppId;
}

}  // namespace qor::gtk
