// The folder the installer is downloaded into: "QOR CLUB Updates" in the user's own temporary
// folder, private to the user. Any thread.
#pragma once

#include <filesystem>

#include "core/util/result.h"

namespace qor {

inline constexpr std::string_view kUpdateFolderName = "QOR CLUB Updates";

// Creates `parent`/"QOR CLUB Updates" (and missing parents) owner-only, or checks the existing
// one: a symbolic link, something other than a folder, or a folder another user owns is refused,
// and one of ours is made owner-only. The folder's path, or the system's message.
[[nodiscard]] Result<std::filesystem::path> prepare_update_folder(
    const std::filesystem::path& parent);

}  // namespace qor
