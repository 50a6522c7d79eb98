/*
 * Converts text between UTF-8 and UTF-16 in two calls: the first measures the output and the
 * second fills a buffer of that size. system_message turns a Win32 error code into trimmed UTF-8
 * text.
 */
#include "platform/win/win_text.h"

namespace qor::win {

std::wstring to_wide(std::string_view utf8) {
  // An empty input would make the measuring call return zero, so it returns early.
  if (utf8.empty()) {
    return {};
  }
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        size);
  return wide;
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
  if (wide.empty()) {
    return std::string();
  }
  // WC_ERR_INVALID_CHARS makes an unpaired surrogate fail the measuring call with zero instead of
  // being replaced.
  const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                         nullptr);
  if (size == 0) {
    return std::nullopt;
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                        utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // If FormatMessageW fails, it returns zero, the view is empty and the numbered fallback below is
  // used.
  std::wstring_view text(buffer, length);
  // System messages end in CR LF, sometimes after a space.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  auto message = to_utf8(text);
  ::LocalFree(buffer);
  if (!message || message->empty()) {
    return "system error " + std::to_string(code);
  }
  return *message;
}

}  // namespace qor::win
