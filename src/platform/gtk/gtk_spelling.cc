// Spell checking of the views' text fields. The dictionaries (tens of MiB for Russian) are loaded
// when the user first puts a caret or a selection into a page, which the web-process extension
// reports, not at start: a client that sits in the tray all day never holds them.
#include <vector>

#include "core/host/spelling.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web_process/navigation_guard.h"

namespace qor::gtk {

void GtkShell::check_spelling() {
  if (spelling_on_) {
    return;
  }
  spelling_on_ = true;
  // Russian and English, the user's language first.
  webkit_web_context_set_spell_checking_enabled(context_.get(), TRUE);
  const auto languages = spell_check_languages(g_get_language_names()[0]);
  std::vector<const char*> names;
  for (const auto& language : languages) {
    names.push_back(language.c_str());
  }
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context_.get(), names.data());
}

void GtkShell::watch_typing(WebKitWebView* view) {
  // Only the extension sends such messages; a page's script cannot.
  g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer shell) -> gboolean {
        if (g_strcmp0(webkit_user_message_get_name(message), kTypingMessage) != 0) {
          return FALSE;
        }
        static_cast<GtkShell*>(shell)->check_spelling();
        return TRUE;
      }),
      this);
}

}  // namespace qor::gtk
