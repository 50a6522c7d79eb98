/*
 * Makes the update folder with mkdir, then inspects it with lstat, which describes a symbolic link
 * itself rather than its target, before handing back the path.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/update/update_folder.h"

namespace qor {

Result<std::filesystem::path> prepare_update_folder(const std::filesystem::path& parent) {
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) {
    return fail(error.message());
  }
  const auto folder = parent / kUpdateFolderName;
  // EEXIST passes here so a second call reuses the folder; the checks below vet it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(std::strerror(errno));
  }
  // An existing folder might have been made by someone else to catch the installer.
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) {
    return fail(std::strerror(errno));
  }
  if (!S_ISDIR(info.st_mode)) {
    return fail("the update folder is not a folder: " + folder.string());
  }
  if (info.st_uid != ::geteuid()) {
    return fail("the update folder belongs to another user: " + folder.string());
  }
  // Example: mode 0755 gives 0755 & 077 = 055, nonzero, so chmod runs; 0700 gives 0 and is left
  // alone.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(std::strerror(errno));
  }
  return folder;
}

}  // namespace qor
