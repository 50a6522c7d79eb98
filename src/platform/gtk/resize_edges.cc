/*
 * Gives a window eight input-only child GdkWindows as resize handles. add_resize_edges hangs an
 * Edges record on the window as object data, and the window frees it with itself. Realize creates
 * the handles and unrealize destroys them. Map, size-allocate and window-state changes lay them
 * out again through arrange. A primary press whose event window is one of the handles starts the
 * window system's resize drag in that handle's direction.
 */
#include "platform/gtk/resize_edges.h"

#include <array>

namespace qor::gtk {
namespace {

// Thickness of the edge strips, and the side of the corner squares (a corner is easier to find
// than an edge), in logical pixels. The content under them takes no pointer input there.
constexpr int kEdge = 5;
constexpr int kCorner = 12;

// One handle: the edge given to the resize drag, a named cursor, and the cursor type used when the
// display has no cursor by that name.
struct Handle {
  GdkWindowEdge edge;
  const char* cursor;
  GdkCursorType fallback;
};

// Corners last: created last, they lie above the strips where they overlap.
constexpr std::array<Handle, 8> kHandles = {{
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GDK_TOP_SIDE},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GDK_BOTTOM_SIDE},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GDK_LEFT_SIDE},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GDK_RIGHT_SIDE},
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GDK_TOP_LEFT_CORNER},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GDK_TOP_RIGHT_CORNER},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GDK_BOTTOM_LEFT_CORNER},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GDK_BOTTOM_RIGHT_CORNER},
}};

// The input windows of one window, in the order of kHandles; empty while it is not realized.
struct Edges {
  std::array<GdkWindow*, kHandles.size()> windows{};
};

// Object-data key under which each window keeps its Edges.
constexpr char kEdgesKey[] = "qor-resize-edges";

// Requires the record set by add_resize_edges; every handler that calls this is connected only
// after the record is set.
Edges& edges_of(GtkWindow* window) {
  return *static_cast<Edges*>(g_object_get_data(G_OBJECT(window), kEdgesKey));
}

// For an 800×600 window the east strip is {795, 0, 5, 600} and the south-east square {788, 588,
// 12, 12}, covering the ends of the east and south strips.
GdkRectangle place(GdkWindowEdge edge, int width, int height) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH:
      return {0, 0, width, kEdge};
    case GDK_WINDOW_EDGE_SOUTH:
      return {0, height - kEdge, width, kEdge};
    case GDK_WINDOW_EDGE_WEST:
      return {0, 0, kEdge, height};
    case GDK_WINDOW_EDGE_EAST:
      return {width - kEdge, 0, kEdge, height};
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return {0, 0, kCorner, kCorner};
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return {width - kCorner, 0, kCorner, kCorner};
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return {0, height - kCorner, kCorner, kCorner};
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return {width - kCorner, height - kCorner, kCorner, kCorner};
  }
  // Gives an empty rectangle for any edge value outside the eight in kHandles.
  return {};
}

GdkCursor* cursor_for(GdkDisplay* display, const Handle& handle) {
  GdkCursor* cursor = gdk_cursor_new_from_name(display, handle.cursor);
  // Named cursors may be missing from the cursor theme; the legacy cursor type is the fallback.
  return cursor != nullptr ? cursor : gdk_cursor_new_for_display(display, handle.fallback);
}

// Whether the window system would resize the window now.
bool resizable_now(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !gtk_window_get_resizable(window)) {
    return false;
  }
  // Tiled states count as fixed too: the window system places a tiled window itself.
  constexpr int kFixed = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN |
                         GDK_WINDOW_STATE_TILED | GDK_WINDOW_STATE_TOP_TILED |
                         GDK_WINDOW_STATE_BOTTOM_TILED | GDK_WINDOW_STATE_LEFT_TILED |
                         GDK_WINDOW_STATE_RIGHT_TILED;
  return (gdk_window_get_state(gdk) & kFixed) == 0;
}

// Places the handles on the window's current size, above its content, or hides them.
void arrange(GtkWindow* window) {
  Edges& edges = edges_of(window);
  // on_realize fills every slot and on_unrealize clears every slot, so an empty first slot means
  // the window is not realized and there is nothing to place.
  if (edges.windows[0] == nullptr) {
    return;
  }
  // An unmapped window also hides its handles, so they are shown again from the map handler.
  const bool shown = resizable_now(window) && gtk_widget_get_mapped(GTK_WIDGET(window));
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  for (std::size_t i = 0; i < kHandles.size(); ++i) {
    GdkWindow* handle = edges.windows[i];
    if (!shown) {
      // Hidden handles keep their GdkWindows; they are only moved and shown again on a later call.
      gdk_window_hide(handle);
      continue;
    }
    const GdkRectangle at = place(kHandles[i].edge, width, height);
    gdk_window_move_resize(handle, at.x, at.y, at.width, at.height);
    // The content's own windows come and go (the page's view is realized after its window):
    // the handles stay on top.
    gdk_window_show(handle);
  }
}

void on_realize(GtkWidget* widget, gpointer /*unused*/) {
  GdkWindow* parent = gtk_widget_get_window(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  Edges& edges = edges_of(GTK_WINDOW(widget));
  for (std::size_t i = 0; i < kHandles.size(); ++i) {
    // Each handle starts 1×1 at the parent's origin and unshown; arrange gives it its place and
    // shows it.
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = 1;
    attributes.height = 1;
    // Only button presses are asked for. Registering the handle with the widget below lets GTK
    // deliver them to the window's button-press handler.
    attributes.event_mask = GDK_BUTTON_PRESS_MASK;
    attributes.cursor = cursor_for(display, kHandles[i]);
    GdkWindow* handle = gdk_window_new(parent, &attributes, GDK_WA_CURSOR);
    // The new GdkWindow keeps its own reference to the cursor, so this one is dropped.
    g_object_unref(attributes.cursor);
    gtk_widget_register_window(widget, handle);
    edges.windows[i] = handle;
  }
}

void on_unrealize(GtkWidget* widget, gpointer /*unused*/) {
  Edges& edges = edges_of(GTK_WINDOW(widget));
  // The slots are taken by reference so each is reset to null, which arrange reads as not
  // realized.
  for (GdkWindow*& handle : edges.windows) {
    if (handle != nullptr) {
      gtk_widget_unregister_window(widget, handle);
      gdk_window_destroy(handle);
      handle = nullptr;
    }
  }
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, gpointer /*unused*/) {
  // Only single primary presses start a drag; double and triple clicks arrive with other event
  // types and fall through.
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) {
    return FALSE;
  }
  const Edges& edges = edges_of(GTK_WINDOW(widget));
  for (std::size_t i = 0; i < kHandles.size(); ++i) {
    // A press on any other window, such as the content's own, matches no handle and returns FALSE,
    // so the content keeps it.
    if (edges.windows[i] == event->window) {
      gtk_window_begin_resize_drag(GTK_WINDOW(widget), kHandles[i].edge,
                                   static_cast<int>(event->button), static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

void add_resize_edges(GtkWindow* window) {
  // The window owns the record; the destroy notifier frees it when the data is replaced or the
  // window is finalized.
  g_object_set_data_full(G_OBJECT(window), kEdgesKey, new Edges,
                         [](gpointer edges) { delete static_cast<Edges*>(edges); });
  // Connected after the default handler, so the window's own GdkWindow exists to be the handles'
  // parent.
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
  g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealize), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(on_press), nullptr);
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK; the
  // signals' further arguments are not read.
  const auto rearrange = +[](GtkWidget* widget) { arrange(GTK_WINDOW(widget)); };
  g_signal_connect_after(window, "map", G_CALLBACK(rearrange), nullptr);
  g_signal_connect_after(window, "size-allocate", G_CALLBACK(rearrange), nullptr);
  // Returns FALSE so the state event still reaches every other handler.
  g_signal_connect_after(window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                           arrange(GTK_WINDOW(widget));
                           return FALSE;
                         }),
                         nullptr);
}

}  // namespace qor::gtk
