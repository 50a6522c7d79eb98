#include "platform/gtk/gtk_dispatcher.h"

#include <glib.h>

namespace qor::gtk {

void GtkDispatcher::post(std::function<void()> task) {
  // g_idle_add always defers, so a task posted from the UI thread never runs inside its caller.
  auto* heap_task = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap_task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qor::gtk
