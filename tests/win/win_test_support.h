// Helpers for the tests that use the real registry and environment of the wine prefix. The prefix
// is shared by every test of a run, so names made here are unique per call.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "core/util/random.h"
#include "platform/win/win_text.h"

namespace qor::testing {

inline std::string unique_name(std::string_view prefix) {
  return std::string(prefix) + random_hex(6);
}

// A REG_SZ value of HKCU read with RegGetValueW; nothing when absent.
inline std::optional<std::wstring> read_user_string(const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(),
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') {
    value.pop_back();
  }
  return value;
}

// Sets (or with nothing, removes) a variable of this process; children inherit it.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
    ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { ::SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
};

}  // namespace qor::testing
