#include "platform/win/win_paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "core/service/build_config.h"
#include "core/util/utf8_path.h"
#include "platform/win/win_text.h"

namespace qor::win {

Result<std::filesystem::path> WinPaths::data_dir() const {
  wchar_t* folder = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr,
                                                &folder);
  if (FAILED(result)) {
    ::CoTaskMemFree(folder);
    return fail(system_message(static_cast<DWORD>(result)));
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path / path_from_utf8(build::kAppId);
}

Result<std::filesystem::path> WinPaths::temp_dir() const {
  std::wstring buffer(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (length == 0 || length > buffer.size()) {
    return fail(system_message(::GetLastError()));
  }
  buffer.resize(length);
  // The folder comes with a trailing backslash; a path without it names the same folder and
  // joins and compares like every other.
  return std::filesystem::path(buffer).parent_path();
}

Result<std::filesystem::path> WinPaths::executable_path() const {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return fail(system_message(::GetLastError()));
    }
    // A path that fills the buffer was cut short; long paths reach 32767 characters.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) {
      return fail(system_message(ERROR_INSUFFICIENT_BUFFER));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace qor::win
