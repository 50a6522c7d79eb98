// The find bar of a window: a search field over the top right of its page, under the page's own
// title bar, driving the view's find controller. Enter finds the next match, Shift+Enter the
// previous one, Esc closes the bar; the number of matches is shown beside the field.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qor::gtk {

// Places a (hidden) find bar for `view` on `overlay`; it lives as long as the overlay.
GtkWidget* find_bar_new(GtkOverlay* overlay, WebKitWebView* view);

// Shows the bar with its field focused and its text selected, searching again for that text.
void find_bar_open(GtkWidget* bar);

}  // namespace qor::gtk
