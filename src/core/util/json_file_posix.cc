// The atomic write on POSIX systems: open(O_EXCL) with the final mode, fsync, rename.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/util/json_file.h"

namespace qor {
namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

// write may store fewer bytes than asked. The loop resumes at the first unwritten byte and retries
// a call that a signal interrupted.
Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(system_message(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   FileAccess access) {
  const std::filesystem::path temp = atomic_write_temp_path(path);
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  // O_EXCL makes the call fail rather than open a file already at that name, so the new file gets
  // this mode, less the umask.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return fail(system_message(errno));
  }
  auto written = write_all(fd, text);
  // Each later step runs only while no error is recorded, so the first failure's message is the
  // one returned; close still runs to release the descriptor.
  if (written && ::fsync(fd) != 0) {
    written = fail(system_message(errno));
  }
  if (::close(fd) != 0 && written) {
    written = fail(system_message(errno));
  }
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = fail(system_message(errno));
  }
  // On any failure the temporary file is removed, and a failed rename leaves the file at path as
  // it was.
  if (!written) {
    ::unlink(temp.c_str());
  }
  return written;
}

}  // namespace qor
