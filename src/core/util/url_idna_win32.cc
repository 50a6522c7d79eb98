// UTS #46 through the system's IdnToAscii (kernel32, Windows 8 and later), libidn2 having no
// MinGW build in Debian. The mapping and checks are the system's (IDNA2008 with a UTS #46
// mapping), close to the URL Standard's but not held to them: the conformance test runs on Linux,
// against url_idna_idn2.cc; tests/unit/url_test.cc checks the common names on both.
#include <windows.h>

#include <string>

#include "core/util/url_idna.h"

namespace qor {
namespace {

std::wstring widen_ascii(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// IdnToAscii passes an ASCII label through, "xn--" ones included: such a label must decode to
// non-ASCII text that encodes back to the same label, as UTS #46 asks.
bool is_valid_punycode_label(std::string_view label) {
  const std::wstring wide = widen_ascii(label);
  const int length = IdnToUnicode(0, wide.data(), static_cast<int>(wide.size()), nullptr, 0);
  if (length <= 0) {
    return false;
  }
  std::wstring unicode(static_cast<std::size_t>(length), L'\0');
  if (IdnToUnicode(0, wide.data(), static_cast<int>(wide.size()), unicode.data(), length) !=
      length) {
    return false;
  }
  bool ascii = true;
  for (const wchar_t c : unicode) {
    ascii = ascii && c < 0x80;
  }
  if (ascii) {
    return false;
  }
  const int back_length = IdnToAscii(0, unicode.data(), length, nullptr, 0);
  if (back_length <= 0) {
    return false;
  }
  std::wstring back(static_cast<std::size_t>(back_length), L'\0');
  if (IdnToAscii(0, unicode.data(), length, back.data(), back_length) != back_length) {
    return false;
  }
  return back == wide;
}

}  // namespace

std::optional<std::string> idna_domain_to_ascii(std::string_view domain) {
  if (domain.empty()) {
    return std::string();
  }
  const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(),
                                              static_cast<int>(domain.size()), nullptr, 0);
  if (wide_length <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()),
                      wide.data(), wide_length);
  const int ascii_length = IdnToAscii(0, wide.data(), wide_length, nullptr, 0);
  if (ascii_length <= 0) {
    return std::nullopt;
  }
  std::wstring ascii(static_cast<std::size_t>(ascii_length), L'\0');
  if (IdnToAscii(0, wide.data(), wide_length, ascii.data(), ascii_length) != ascii_length) {
    return std::nullopt;
  }
  std::string out;
  for (const wchar_t c : ascii) {
    if (c >= 0x80) {
      return std::nullopt;
    }
    // The Standard's result is lower case; IdnToAscii keeps an ASCII label as written.
    out += static_cast<char>(c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c);
  }
  for (std::size_t start = 0; start <= out.size();) {
    const auto dot = out.find('.', start);
    const auto label =
        std::string_view(out).substr(start, dot == std::string::npos ? dot : dot - start);
    if (label.starts_with("xn--") && !is_valid_punycode_label(label)) {
      return std::nullopt;
    }
    if (dot == std::string::npos) {
      break;
    }
    start = dot + 1;
  }
  return out;
}

}  // namespace qor
