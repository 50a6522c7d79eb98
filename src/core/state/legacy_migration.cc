/*
 * Seeds a data directory from the legacy APPDATA folder by reading the old file whole and writing
 * it anew, so an existing target is never overwritten.
 */
#include "core/state/legacy_migration.h"

#include <system_error>

#include "core/service/build_config.h"
#include "core/util/utf8_path.h"

namespace qor {

void migrate_legacy_file(const std::filesystem::path& data_dir, std::string_view name,
                         const Environment& env, FileAccess access) {
  std::error_code error;
  const std::filesystem::path target = data_dir / path_from_utf8(name);
  // symlink_status looks at the link itself, so even a dangling link at the target counts as
  // present and is left alone.
  if (std::filesystem::exists(std::filesystem::symlink_status(target, error))) {
    return;
  }
  const auto appdata = env.get("APPDATA");
  if (!appdata || appdata->empty()) {
    return;
  }
  const std::filesystem::path legacy =
      path_from_utf8(*appdata) / path_from_utf8(build::kProductName) / path_from_utf8(name);
  // Read and written anew rather than copied: a copy would keep the legacy file's mode.
  const auto text = read_file_capped(legacy, kMaxStateFileBytes);
  if (!text) {
    return;
  }
  // A failure here is not checked; the write that follows then fails and is ignored too.
  std::filesystem::create_directories(data_dir, error);
  (void)write_file_atomically(target, *text, access);
}

}  // namespace qor
