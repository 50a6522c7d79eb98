// Resizing a window without a system frame: input-only strips along its edges and squares at its
// corners, above the window's content, each showing the resize cursor of its direction and
// starting the window system's resize drag on a primary-button press. They step aside while the
// window is maximised, full-screen or tiled, when the window system does not resize it.
#pragma once

#include <gtk/gtk.h>

namespace qor::gtk {

// Gives `window` its resize edges for its whole life. Call before the window is realized.
void add_resize_edges(GtkWindow* window);

}  // namespace qor::gtk
