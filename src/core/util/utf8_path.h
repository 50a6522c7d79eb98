// Paths from UTF-8 text. A std::filesystem::path built from a plain std::string takes the
// system's narrow encoding, which on Windows is the ANSI code page, not UTF-8; every path made
// from text the client holds (environment values, build constants, names) goes through here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qor {

inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qor
