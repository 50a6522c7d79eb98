/*
 * Chooses the engine's renderer by whether /dev/dri holds a render node, through an environment
 * variable the engine reads.
 */
#include "platform/gtk/renderer.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qor::gtk {
namespace {

bool has_render_node() {
  std::error_code error;
  // A missing or unreadable /dev/dri sets `error` and yields no entries, so it counts as having no
  // render node.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) {
      return true;
    }
  }
  return false;
}

}  // namespace

void choose_web_renderer() {
  if (!has_render_node()) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
}

}  // namespace qor::gtk
