// One-time copy of state files from the folder older versions used.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/ports/environment.h"
#include "core/util/json_file.h"

namespace qor {

// Copies `name` from the legacy folder (APPDATA / product name) into data_dir, unless data_dir
// already has an entry of that name, APPDATA is unset or the legacy file is missing. The copy is
// an atomic write with the given access, whatever the legacy file's own mode; a legacy file longer
// than a state file may be (kMaxStateFileBytes) is not copied. Failures are ignored; the legacy
// file is left in place.
void migrate_legacy_file(const std::filesystem::path& data_dir, std::string_view name,
                         const Environment& env, FileAccess access = FileAccess::Default);

}  // namespace qor
