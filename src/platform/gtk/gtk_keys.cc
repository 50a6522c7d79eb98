// The keys, side buttons and Ctrl+wheel of the shell's windows, and the browser actions the key
// hook asks for: reload, history, zoom, print, find.
#include <gdk/gdkkeysyms.h>

#include "platform/gtk/find_bar.h"
#include "platform/gtk/gtk_shell.h"

namespace qor::gtk {
namespace {

// The side buttons that the view's press handler turns into "Back" and "Forward" chords; any other
// button passes through unhandled.
constexpr guint kBackButton = 8;
constexpr guint kForwardButton = 9;

// A null key name, which gdk_keyval_name gives for a keyval it cannot name, becomes an empty key.
// Mod1 counts as Alt.
KeyChord chord_of(const char* key, guint state) {
  return KeyChord{.key = key != nullptr ? key : "",
                  .ctrl = (state & GDK_CONTROL_MASK) != 0,
                  .shift = (state & GDK_SHIFT_MASK) != 0,
                  .alt = (state & GDK_MOD1_MASK) != 0};
}

}  // namespace

// With no hook set, no key is handled, so every event goes on to GTK.
bool GtkShell::on_key(const std::string& label, const KeyChord& chord, bool before_page) const {
  return key_hook_ && key_hook_(label, chord, before_page);
}

gboolean GtkShell::key_event(const GdkEventKey* event, const SignalData* data, bool before_page) {
  // Lowering the keyval first means Ctrl+Shift+F arrives as key "f" with ctrl and shift set, not
  // as "F", so a chord's key never depends on Shift.
  const char* key = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
  return data->shell->on_key(data->label, chord_of(key, event->state), before_page) ? TRUE : FALSE;
}

// The hook sees each key before the window's focused widget, and again after it: the page's view
// passes on only what the page left unhandled (a text field keeps its own Ctrl+F, a page its own
// F5).
void GtkShell::watch_keys(GtkWindow* window, WebKitWebView* view, SignalData* data) {
  // This runs before the window's default handler hands the key to the focused widget; TRUE stops
  // it there.
  g_signal_connect(window, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer d) -> gboolean {
                     return key_event(event, static_cast<SignalData*>(d), true);
                   }),
                   data);
  // This runs only when the default handler and the focused widget left the key unclaimed.
  g_signal_connect_after(window, "key-press-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer d) -> gboolean {
                           return key_event(event, static_cast<SignalData*>(d), false);
                         }),
                         data);
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer d) -> gboolean {
                     auto* s = static_cast<SignalData*>(d);
                     const char* key = event->button == kBackButton      ? "Back"
                                       : event->button == kForwardButton ? "Forward"
                                                                         : nullptr;
                     // Only a single press counts: a double click also sends GDK_2BUTTON_PRESS,
                     // which would otherwise run the action a second time.
                     return key != nullptr && event->type == GDK_BUTTON_PRESS &&
                                    s->shell->on_key(s->label, chord_of(key, event->state), true)
                                ? TRUE
                                : FALSE;
                   }),
                   data);
  g_signal_connect(view, "scroll-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventScroll* event, gpointer d) -> gboolean {
                     auto* s = static_cast<SignalData*>(d);
                     // Without Ctrl the wheel scrolls the page as usual.
                     if ((event->state & GDK_CONTROL_MASK) == 0) {
                       return FALSE;
                     }
                     double dx = 0;
                     double dy = 0;
                     // Smooth-scrolling devices report deltas, others report a direction. A
                     // negative dy (wheel up) zooms in. A purely horizontal scroll (dy 0) is
                     // neither in nor out and is left to the page.
                     const bool smooth =
                         gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
                     const bool in = smooth ? dy < 0 : event->direction == GDK_SCROLL_UP;
                     const bool out = smooth ? dy > 0 : event->direction == GDK_SCROLL_DOWN;
                     if (!in && !out) {
                       return FALSE;
                     }
                     return s->shell->on_key(
                                s->label, chord_of(in ? "ZoomIn" : "ZoomOut", event->state), true)
                                ? TRUE
                                : FALSE;
                   }),
                   data);
}

Result<void> GtkShell::reload(std::string_view label, bool bypass_cache) {
  return on_window(label, [bypass_cache](const Window& w) {
    // Reloading with bypass_cache fetches the page again instead of taking it from the cache.
    if (bypass_cache) {
      webkit_web_view_reload_bypass_cache(w.view);
    } else {
      webkit_web_view_reload(w.view);
    }
  });
}

Result<void> GtkShell::go_through_history(std::string_view label, int steps) {
  return on_window(label, [steps](const Window& w) {
    // Only the sign of steps matters: -3 goes back one entry, and 0 or a step past either end of
    // history does nothing.
    if (steps < 0 && webkit_web_view_can_go_back(w.view) != FALSE) {
      webkit_web_view_go_back(w.view);
    } else if (steps > 0 && webkit_web_view_can_go_forward(w.view) != FALSE) {
      webkit_web_view_go_forward(w.view);
    }
  });
}

Result<void> GtkShell::set_zoom(std::string_view label, double zoom) {
  return on_window(label,
                   [zoom](const Window& w) { webkit_web_view_set_zoom_level(w.view, zoom); });
}

Result<void> GtkShell::print(std::string_view label) {
  return on_window(label, [](const Window& w) {
    WebKitPrintOperation* operation = webkit_print_operation_new(w.view);
    webkit_print_operation_run_dialog(operation, w.window);
    g_object_unref(operation);
  });
}

Result<void> GtkShell::open_find_bar(std::string_view label) {
  return on_window(label, [](const Window& w) { find_bar_open(w.find_bar); });
}

// Replaces any earlier hook; an empty function makes on_key return false for every chord.
void GtkShell::set_key_hook(KeyHook hook) { key_hook_ = std::move(hook); }

}  // namespace qor::gtk
