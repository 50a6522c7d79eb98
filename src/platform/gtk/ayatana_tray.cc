#include "platform/gtk/ayatana_tray.h"

#include <gio/gio.h>

#include <system_error>

#include "core/service/build_config.h"
#include "core/util/json_file.h"
#include "platform/gtk/asset_scheme.h"

namespace qor::gtk {
namespace {

constexpr char kIconName[] = "qor-club-tray";

// Writes the built-in icon as <dir>/<kIconName>.png.
Result<void> write_icon(const std::filesystem::path& dir) {
  GBytes* bytes = g_resources_lookup_data(kAppIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    return fail("the application icon is missing");
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  auto written = error ? fail(error.message())
                       : write_file_atomically(dir / (std::string(kIconName) + ".png"),
                                               std::string_view(data, size));
  g_bytes_unref(bytes);
  return written;
}

}  // namespace

AyatanaTray::~AyatanaTray() {
  if (indicator_ != nullptr) {
    g_object_unref(indicator_);
  }
}

Result<void> AyatanaTray::create(TraySpec spec) {
  if (auto icon = write_icon(icon_dir_); !icon) {
    return icon;
  }
  spec_ = std::move(spec);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* activate_item = nullptr;
  for (const TrayItem& item : spec_.menu) {
    if (item.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    // The id lives in spec_, which outlives the menu.
    g_object_set_data(G_OBJECT(widget), "qor-tray", this);
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer id) {
                       auto* tray =
                           static_cast<AyatanaTray*>(g_object_get_data(G_OBJECT(w), "qor-tray"));
                       tray->spec_.on_item(static_cast<const char*>(id));
                     }),
                     const_cast<char*>(item.id.c_str()));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    if (item.id == spec_.activate_item) {
      activate_item = widget;
    }
  }
  gtk_widget_show_all(menu);

  // Where no StatusNotifier host runs, the indicator falls back to an XEmbed icon and looks for
  // its theme path in the default icon theme's search path, reading past the end of that list
  // when the path is not in it. Being there already, the path is found and the icon with it.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir_.c_str());
  const std::string id(build::kAppId);
  indicator_ = app_indicator_new_with_path(
      id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  if (indicator_ == nullptr) {
    return fail("the tray icon cannot be created");
  }
  app_indicator_set_title(indicator_, spec_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (activate_item != nullptr) {
    app_indicator_set_secondary_activate_target(indicator_, activate_item);
  }
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return {};
}

}  // namespace qor::gtk
