/*
 * Builds a search bar that floats over a web view in a GtkOverlay and drives the view's
 * WebKitFindController from it. find_bar_new allocates a FindBar record and hands it to the bar
 * widget as object data, so the record is freed with the bar. It then wires the entry, its Enter
 * key and the three buttons to the controller. The controller's count and failure signals write
 * into the label, reaching the record through find_of. find_bar_open shows the bar, focuses the
 * entry and reruns the search for any text left in it. Searches ignore case, wrap around and use
 * kMaxMatches as their limit.
 */
#include "platform/gtk/find_bar.h"

#include <string>

namespace qor::gtk {
namespace {

// The same cap is passed both to the match count and to the search itself.
constexpr guint kMaxMatches = 1000;
constexpr auto kFindOptions = static_cast<WebKitFindOptions>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE |
                                                             WEBKIT_FIND_OPTIONS_WRAP_AROUND);

constexpr const char* kStyle =
    ".qor-find { background: #101010; border: 1px solid #594c18; border-radius: 8px;"
    " padding: 4px; box-shadow: 0 6px 20px rgba(0,0,0,0.6); }"
    ".qor-find entry { min-width: 220px; }"
    ".qor-find label { color: #c8c8c8; margin: 0 8px; }"
    ".qor-find button { min-width: 28px; background: #1a1a1a; background-image: none;"
    " color: #e8e8e8; border-color: #3a3320; }"
    ".qor-find button:hover { background: #2a2a2a; }";

// Only a pointer cast is needed, so the forward declaration is enough. The controller handlers
// receive the bar widget, not the record, and use this to find it.
struct FindBar;
FindBar* find_of(gpointer bar) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(bar), "qor-find"));
}

struct FindBar {
  WebKitWebView* view;
  WebKitFindController* finder;
  GtkWidget* bar;
  GtkWidget* entry;
  GtkWidget* count;
};

// "1 совпадение", "2 совпадения", "5 совпадений".
std::string matches_text(guint n) {
  // The form follows the last two digits. For example, 21 gives tens 21 and ones 1, so
  // "совпадение"; 112 gives tens 12, so "совпадений"; 23 gives "совпадения".
  const guint tens = n % 100;
  const guint ones = n % 10;
  const char* word = (tens >= 11 && tens <= 14) ? "совпадений"
                     : ones == 1                ? "совпадение"
                     : (ones >= 2 && ones <= 4) ? "совпадения"
                                                : "совпадений";
  return std::to_string(n) + " " + word;
}

void search(FindBar* find) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(find->entry));
  // Empty text ends the highlighting and clears the count instead of searching.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(find->finder);
    gtk_label_set_text(GTK_LABEL(find->count), "");
    return;
  }
  // Counting and searching are separate calls; the count comes back through "counted-matches".
  webkit_find_controller_count_matches(find->finder, text, kFindOptions, kMaxMatches);
  webkit_find_controller_search(find->finder, text, kFindOptions, kMaxMatches);
}

void close_bar(FindBar* find) {
  webkit_find_controller_search_finish(find->finder);
  gtk_widget_hide(find->bar);
  // Focus goes back to the page so its keys work again once the bar is hidden.
  gtk_widget_grab_focus(GTK_WIDGET(find->view));
}

GtkWidget* icon_button(const char* icon, const char* tip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tip);
  atk_object_set_name(gtk_widget_get_accessible(button), tip);
  // Buttons that cannot take focus leave it in the entry while they are clicked.
  gtk_widget_set_can_focus(button, FALSE);
  return button;
}

}  // namespace

GtkWidget* find_bar_new(GtkOverlay* overlay, WebKitWebView* view) {
  // From the set_data_full call on, the bar widget owns this record, and its destroy function
  // deletes it.
  auto* find = new FindBar{view, webkit_web_view_get_find_controller(view),
                           gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2), gtk_search_entry_new(),
                           gtk_label_new("")};
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(find->bar),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The provider applies to the whole screen, and this class is what limits its rules to the bar.
  gtk_style_context_add_class(gtk_widget_get_style_context(find->bar), "qor-find");
  gtk_entry_set_placeholder_text(GTK_ENTRY(find->entry), "Найти на странице");

  GtkWidget* previous = icon_button("go-up-symbolic", "Предыдущее совпадение");
  GtkWidget* next = icon_button("go-down-symbolic", "Следующее совпадение");
  GtkWidget* close = icon_button("window-close-symbolic", "Закрыть");
  for (GtkWidget* child : {find->entry, find->count, previous, next, close}) {
    gtk_box_pack_start(GTK_BOX(find->bar), child, FALSE, FALSE, 0);
  }
  gtk_widget_set_halign(find->bar, GTK_ALIGN_END);
  gtk_widget_set_valign(find->bar, GTK_ALIGN_START);
  // Under the page's own 30 px title bar.
  gtk_widget_set_margin_top(find->bar, 38);
  gtk_widget_set_margin_end(find->bar, 16);
  gtk_widget_show_all(find->bar);
  // show_all makes the children visible first. no_show_all then stops a later show_all on the
  // window from revealing the bar, which stays hidden until find_bar_open.
  gtk_widget_set_no_show_all(find->bar, TRUE);
  gtk_widget_hide(find->bar);
  gtk_overlay_add_overlay(overlay, find->bar);
  g_object_set_data_full(G_OBJECT(find->bar), "qor-find", find,
                         [](gpointer f) { delete static_cast<FindBar*>(f); });

  // The swapped connection passes the record as the only argument. Escape, through stop-search,
  // closes the bar.
  g_signal_connect_swapped(find->entry, "search-changed", G_CALLBACK(search), find);
  g_signal_connect_swapped(find->entry, "stop-search", G_CALLBACK(close_bar), find);
  // Swapped this way, the controller arrives as the first argument of the WebKit call itself.
  g_signal_connect_swapped(find->entry, "next-match",
                           G_CALLBACK(webkit_find_controller_search_next), find->finder);
  g_signal_connect_swapped(find->entry, "previous-match",
                           G_CALLBACK(webkit_find_controller_search_previous), find->finder);
  g_signal_connect(find->entry, "key-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer f) -> gboolean {
                     auto* find = static_cast<FindBar*>(f);
                     // Other keys go on to the entry. Enter steps forward and Shift+Enter steps
                     // back, and TRUE keeps the entry from handling the key itself.
                     if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) {
                       return FALSE;
                     }
                     if ((event->state & GDK_SHIFT_MASK) != 0) {
                       webkit_find_controller_search_previous(find->finder);
                     } else {
                       webkit_find_controller_search_next(find->finder);
                     }
                     return TRUE;
                   }),
                   find);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(webkit_find_controller_search_previous),
                           find->finder);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(webkit_find_controller_search_next),
                           find->finder);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(close_bar), find);
  // The controller lives with the view: its handlers end with the bar.
  g_signal_connect_object(find->finder, "counted-matches",
                          G_CALLBACK(+[](WebKitFindController*, guint n, gpointer bar) {
                            // A count of zero reads "Не найдено"; any other count uses the plural
                            // form from matches_text.
                            gtk_label_set_text(GTK_LABEL(find_of(bar)->count),
                                               n == 0 ? "Не найдено" : matches_text(n).c_str());
                          }),
                          find->bar, G_CONNECT_DEFAULT);
  g_signal_connect_object(find->finder, "failed-to-find-text",
                          G_CALLBACK(+[](WebKitFindController*, gpointer bar) {
                            gtk_label_set_text(GTK_LABEL(find_of(bar)->count), "Не найдено");
                          }),
                          find->bar, G_CONNECT_DEFAULT);
  return find->bar;
}

void find_bar_open(GtkWidget* bar) {
  FindBar* find = find_of(bar);
  // no_show_all blocks only show_all, so a direct show still reveals the bar.
  gtk_widget_show(find->bar);
  gtk_widget_grab_focus(find->entry);
  // Running the search again makes reopening with leftover text highlight and count its matches
  // anew.
  search(find);
}

}  // namespace qor::gtk
