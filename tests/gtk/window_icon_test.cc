// The shell's windows on a real X display (run under Xvfb): each one tells the window manager
// the application icon.
#include <glib.h>
#include <gtest/gtest.h>

#include "core/util/ui_thread.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_shell.h"

namespace qor {
namespace {

using testing::FakeEnvironment;
using testing::TempDir;

GtkWindow* toplevel_with_role(const char* role) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    if (g_strcmp0(gtk_window_get_role(GTK_WINDOW(l->data)), role) == 0) {
      found = GTK_WINDOW(l->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// The _NET_WM_ICON property of the realised window: width, height, then ARGB pixels.
std::vector<long> net_wm_icon(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  GdkAtom type = GDK_NONE;
  gint format = 0;
  gint length = 0;
  guchar* data = nullptr;
  std::vector<long> values;
  if (gdk_property_get(gtk_widget_get_window(GTK_WIDGET(window)),
                       gdk_atom_intern_static_string("_NET_WM_ICON"), GDK_NONE, 0, G_MAXLONG, FALSE,
                       &type, &format, &length, &data)) {
    // Format 32 comes back as an array of longs.
    const auto* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + length / sizeof(long));
    g_free(data);
  }
  return values;
}

// Lets the window's page load, so that its web process is not left starting on a display that
// the test run is about to take away.
void wait_for_page(GtkWindow* window) {
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (webkit_web_view_is_loading(view) && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
  }
}

TEST(GtkShellWindowIconTest, EveryWindowCarriesTheApplicationIcon) {
  // The shell keeps the engine's data under the user's folders: keep them in a temp folder.
  TempDir home;
  g_setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", (home.path() / "cache").c_str(), TRUE);
  bind_ui_thread();
  gtk::register_embedded_assets();
  GtkApplication* app =
      gtk_application_new("club.qor.desktop.WindowIconTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  {
    FakeEnvironment env;
    gtk::GtkDispatcher ui;
    gtk::GtkShell shell(app, env, ui);
    const WindowSpec specs[] = {
        {.label = "main",
         .content = AssetPage{"index.html"},
         .title = "main",
         .inner_size = {320, 200},
         .visible = false},
        {.label = "toast-1",
         .content = AssetPage{"toast.html"},
         .title = "toast",
         .inner_size = {340, 92},
         .decorations = false,
         .visible = false,
         .focused = false,
         .transparent = true,
         .always_on_top = true,
         .skip_taskbar = true,
         .resizable = false,
         .accepts_focus = false},
    };
    for (const auto& spec : specs) {
      SCOPED_TRACE(spec.label);
      ASSERT_TRUE(shell.create_window(spec));
      GtkWindow* window = toplevel_with_role(spec.label.c_str());
      ASSERT_NE(window, nullptr);
      const auto icon = net_wm_icon(window);
      // The bundled icon is 64 × 64 and the window manager gets every pixel of it.
      ASSERT_GE(icon.size(), 2u);
      EXPECT_EQ(icon[0], 64);
      EXPECT_EQ(icon[1], 64);
      EXPECT_EQ(icon.size(), 2u + 64 * 64);
      wait_for_page(window);
    }
  }
  g_object_unref(app);
}

}  // namespace
}  // namespace qor
