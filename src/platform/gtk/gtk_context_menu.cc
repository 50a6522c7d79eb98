// The context menu of the shell's views: the engine's entries that break the window's rules go,
// and a link that leaves the window gets "Открыть ссылку в браузере".
#include "core/links/context_menu.h"
#include "core/links/window_hosts.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_shell.h"

namespace qor::gtk {
namespace {

// Sorts the engine's stock actions into the window rules' kinds. Each opener of a new window
// becomes OpenInNewWindow, each download becomes SaveToDisk, and anything unlisted, custom items
// included, becomes Other.
MenuEntry entry_of(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return MenuEntry::OpenInNewWindow;
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return MenuEntry::SaveToDisk;
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
      return MenuEntry::Inspect;
    default:
      return MenuEntry::Other;
  }
}

// Drops the entries the window does not keep, and the separators left doubled or at an end.
void remove_entries(WebKitContextMenu* menu) {
  // The next node is taken before any removal, because a removal unlinks the current one from the
  // list being walked.
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    item = item->next;
    if (!keeps_menu_entry(entry_of(webkit_context_menu_item_get_stock_action(entry)))) {
      webkit_context_menu_remove(menu, entry);
    }
  }
  // Starting as true drops a leading separator. For example, [sep, Copy, sep, sep, Paste, sep]
  // becomes [Copy, sep, Paste]: the first goes as leading, the fourth as doubled, and the last
  // because item is null after it.
  bool separator_before = true;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    item = item->next;
    const bool separator = webkit_context_menu_item_is_separator(entry) != FALSE;
    if (separator && (separator_before || item == nullptr)) {
      webkit_context_menu_remove(menu, entry);
    } else {
      separator_before = separator;
    }
  }
}

}  // namespace

void GtkShell::watch_context_menu(WebKitWebView* view, SignalData* data) {
  g_signal_connect(
      view, "context-menu",
      G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                     gpointer d) -> gboolean {
        auto* s = static_cast<SignalData*>(d);
        remove_entries(menu);
        // Only a hit on a link gives an address; any other hit leaves the trimmed menu as it is.
        const char* link = webkit_hit_test_result_context_is_link(hit) != FALSE
                               ? webkit_hit_test_result_get_link_uri(hit)
                               : nullptr;
        // Without a link that leaves the window, or without a hook to take it, nothing is added.
        // Returning FALSE here, as at the end, lets the engine show the menu.
        if (link == nullptr || !leaves_the_window(link) || !s->shell->open_outside_hook_) {
          return FALSE;
        }
        // GObjectPtr drops this function's own reference to the action when the handler returns.
        GObjectPtr<GSimpleAction> open(
            g_simple_action_new("open-in-browser", G_VARIANT_TYPE_STRING));
        g_signal_connect(
            open.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant* url, gpointer d) {
              auto* s = static_cast<SignalData*>(d);
              // The hook is checked again at activation because it can be cleared while the menu
              // is open.
              if (s->shell->open_outside_hook_) {
                s->shell->open_outside_hook_(s->label, g_variant_get_string(url, nullptr));
              }
            }),
            d);
        // Prepending the separator before the item puts the item at the very top, with the
        // separator under it.
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_separator());
        webkit_context_menu_prepend(menu, webkit_context_menu_item_new_from_gaction(
                                              G_ACTION(open.get()), "Открыть ссылку в браузере",
                                              g_variant_new_string(link)));
        return FALSE;
      }),
      data);
}

// Open menus see the new hook too, since activation reads the field at press time.
void GtkShell::set_open_outside_hook(OpenOutsideHook hook) { open_outside_hook_ = std::move(hook); }

}  // namespace qor::gtk
