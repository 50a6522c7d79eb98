// The main window's zoom, kept across starts in a file of its own (zoom.json: {"zoomLevel": 1.25})
// so that settings.json and its readers stay as they are.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/util/result.h"

namespace qor {

inline constexpr std::string_view kZoomFile = "zoom.json";
inline constexpr double kMinZoom = 0.3;
inline constexpr double kMaxZoom = 3.0;

// The saved zoom, or 1.0 when there is none or the file is malformed or out of range.
double load_zoom(const std::filesystem::path& data_dir);

[[nodiscard]] Result<void> save_zoom(const std::filesystem::path& data_dir, double zoom);

}  // namespace qor
