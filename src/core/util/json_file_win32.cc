// The atomic write on Windows: CREATE_NEW, FlushFileBuffers, MoveFileExW over the old file.
// Owner-only needs no ACL of its own: the state files live in the user's profile, whose
// inherited ACL already keeps other users out.
#include <windows.h>

#include <algorithm>
#include <system_error>

#include "core/util/json_file.h"

namespace qor {
namespace {

std::string last_error_message() {
  return std::system_category().message(static_cast<int>(::GetLastError()));
}

Result<void> write_all(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 30));
    DWORD written = 0;
    if (!::WriteFile(file, text.data(), chunk, &written, nullptr)) {
      return fail(last_error_message());
    }
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   FileAccess /*access*/) {
  const std::filesystem::path temp = atomic_write_temp_path(path);
  HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return fail(last_error_message());
  }
  auto written = write_all(file, text);
  if (written && !::FlushFileBuffers(file)) {
    written = fail(last_error_message());
  }
  if (!::CloseHandle(file) && written) {
    written = fail(last_error_message());
  }
  if (written && !::MoveFileExW(temp.c_str(), path.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    written = fail(last_error_message());
  }
  if (!written) {
    ::DeleteFileW(temp.c_str());
  }
  return written;
}

}  // namespace qor
