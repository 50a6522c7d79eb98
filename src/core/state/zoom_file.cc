/*
 * Reads and writes the zoom file, falling back to 1.0 at each point where the file fails to supply
 * a usable number.
 */
#include "core/state/zoom_file.h"

#include "core/util/json_file.h"

namespace qor {

double load_zoom(const std::filesystem::path& data_dir) {
  const auto file = load_json_file(data_dir / kZoomFile);
  if (!file || !file->is_object()) {
    return 1.0;
  }
  const auto level = file->find("zoomLevel");
  if (level == file->end() || !level->is_number()) {
    return 1.0;
  }
  const double zoom = level->get<double>();
  // The bounds are inclusive: 0.3 and 3.0 are kept, while 3.01 becomes 1.0.
  return zoom >= kMinZoom && zoom <= kMaxZoom ? zoom : 1.0;
}

Result<void> save_zoom(const std::filesystem::path& data_dir, double zoom) {
  return write_file_atomically(data_dir / kZoomFile, to_file_text(Json{{"zoomLevel", zoom}}));
}

}  // namespace qor
