/*
 * Registers a URL scheme for the current user by writing four REG_SZ values under
 * HKCU\Software\Classes\<scheme>. Each value is set by its own set_string call, in order, and the
 * first call that fails returns its error at once, so later values stay unwritten.
 */
#include "platform/win/win_scheme_registry.h"

#include <windows.h>

#include "platform/win/win_text.h"

namespace qor::win {
namespace {

// Creates HKCU\<key> as needed and sets one REG_SZ value (nullptr: the key's default value).
Result<void> set_string(const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  HKEY handle = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                     nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  // The size is in bytes and includes the terminating null, as REG_SZ expects; the key is closed
  // whether or not the set succeeded.
  status = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  if (status != ERROR_SUCCESS) {
    return fail(system_message(static_cast<DWORD>(status)));
  }
  return {};
}

}  // namespace

Result<void> WinSchemeRegistry::register_scheme(std::string_view scheme,
                                                const std::filesystem::path& executable) {
  const std::wstring wide_scheme = to_wide(scheme);
  const std::wstring key = L"Software\\Classes\\" + wide_scheme;
  const std::wstring& program = executable.native();
  if (auto r = set_string(key, nullptr, L"URL:" + wide_scheme + L" protocol"); !r) {
    return r;
  }
  // An empty "URL Protocol" value is what marks the key as a URL scheme.
  if (auto r = set_string(key, L"URL Protocol", L""); !r) {
    return r;
  }
  if (auto r = set_string(key + L"\\DefaultIcon", nullptr, program + L",0"); !r) {
    return r;
  }
  // %1 is quoted so that a link containing spaces reaches the program as a single argument.
  return set_string(key + L"\\shell\\open\\command", nullptr,
                    L"\"" + program + L"\" \"%1\"");
}

}  // namespace qor::win
