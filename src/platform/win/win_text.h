// UTF-16 at the Windows API boundary, UTF-8 everywhere else.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace qor::win {

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// UTF-16 to UTF-8; nothing when the text holds an unpaired surrogate.
std::optional<std::string> to_utf8(std::wstring_view wide);

// The system's message text for a Win32 error code, without the trailing line break.
std::string system_message(DWORD code);

}  // namespace qor::win
