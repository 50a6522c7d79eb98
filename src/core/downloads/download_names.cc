#include "core/downloads/download_names.h"

#include <algorithm>

#include "core/util/text.h"

namespace qor {
namespace {

// NAME_MAX of the usual Linux file systems, in bytes.
constexpr std::size_t kNameMax = 255;
// Room for " (999)" and the engine's ".wkdownload" while the file arrives.
constexpr std::size_t kNameRoom = 6 + 11;
// An extension longer than this is part of the name when the name is shortened.
constexpr std::size_t kLongestKeptExtension = 16;

// Control characters (C0, DEL, C1) and the formatting marks that let a name show its characters
// in another order ("txt.exe" shown as "exe.txt").
bool is_unsafe(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Where the extension starts: at the last dot that is not the first character, or before
// ".tar" when that dot ends a compressed archive's name. The end of the name when there is none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return name.size();
  }
  constexpr std::string_view kTar = ".tar";
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > kTar.size() && stem.ends_with(kTar)) {
    return dot - kTar.size();
  }
  return dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  if (const std::size_t separator = suggested.find_last_of("/\\");
      separator != std::string_view::npos) {
    suggested.remove_prefix(separator + 1);
  }
  std::string name =
      trim_unicode_whitespace(keep_scalars(suggested, [](char32_t c) { return !is_unsafe(c); }));
  // No hidden file, and never "." or "..": leading dots go, then the white space they hid.
  name = trim_unicode_whitespace(name.substr(std::min(name.find_first_not_of('.'), name.size())));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    name.pop_back();
  }
  if (name.empty()) {
    return std::string(kDefaultDownloadName);
  }
  if (name.size() <= kNameMax - kNameRoom) {
    return name;
  }
  const std::size_t start = extension_start(name);
  const std::string_view extension =
      name.size() - start <= kLongestKeptExtension ? std::string_view(name).substr(start) : "";
  const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
  return std::string(first_bytes(stem, kNameMax - kNameRoom - extension.size())) +
         std::string(extension);
}

std::string numbered_download_name(std::string_view name, unsigned attempt) {
  if (attempt == 0) {
    return std::string(name);
  }
  const std::size_t start = extension_start(name);
  return std::string(name.substr(0, start)) + " (" + std::to_string(attempt) + ")" +
         std::string(name.substr(start));
}

}  // namespace qor
