#include "platform/win/win_environment.h"

#include "platform/win/win_text.h"

namespace qor::win {

std::optional<std::string> WinEnvironment::get(std::string_view name) const {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(64, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
      }
      return std::string();
    }
    // A value that does not fit comes back as the size it needs, terminator included; the
    // variable may change in between, so ask again until it fits.
    if (length < value.size()) {
      value.resize(length);
      return to_utf8(value);
    }
    value.resize(length);
  }
}

}  // namespace qor::win
