/*
 * Puts the application icon in the tray through libayatana-appindicator and follows whether it is
 * really visible. create writes the icon PNG into icon_dir_, builds the GTK menu from spec_, makes
 * the indicator and then starts watch_hosts. On X11 the indicator is the plain one; elsewhere it
 * is a subclass with the fallback cleared. The bus watch drives on_watcher, which subscribes once
 * to the watcher's signals and starts read_host_registered. Each read cancels the one before it
 * through reading_ and ends in on_host_registered, whose report_shown prints a line only when the
 * shown state flips.
 */
#include "platform/gtk/ayatana_tray.h"

#include <gdk/gdkx.h>

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "core/service/build_config.h"
#include "core/util/json_file.h"
#include "platform/gtk/asset_scheme.h"

namespace qor::gtk {
namespace {

constexpr char kIconName[] = "qor-club-tray";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";

bool on_x11() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

// Whether an X11 system tray (the owner of the screen's _NET_SYSTEM_TRAY selection) takes XEmbed
// icons.
bool xembed_tray_present() {
  // Only an X server has the tray selection, so any other display answers false at once.
  if (!on_x11()) {
    return false;
  }
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // On screen 0 this asks for the owner of "_NET_SYSTEM_TRAY_S0"; an owner of 0 means no tray has
  // claimed it.
  const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(xdisplay));
  return XGetSelectionOwner(xdisplay,
                            gdk_x11_get_xatom_by_name_for_display(display, selection.c_str())) != 0;
}

// The indicator without its XEmbed fallback: outside X11 the fallback's status icon has no tray
// to sit in, and making it fails with GTK's criticals.
GType indicator_without_fallback_type() {
  // The function-local static registers the type once, on first use. Its class init clears the
  // parent's fallback, so no status icon is ever attempted.
  static const GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "QorIndicatorWithoutFallback", sizeof(AppIndicatorClass),
      [](gpointer klass, gpointer) { APP_INDICATOR_CLASS(klass)->fallback = nullptr; },
      sizeof(AppIndicator), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// Writes the built-in icon as <dir>/<kIconName>.png.
Result<void> write_icon(const std::filesystem::path& dir) {
  GBytes* bytes = g_resources_lookup_data(kAppIconResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    return fail("the application icon is missing");
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::error_code error;
  // A directory that already exists is not an error. On failure the write is skipped and the error
  // message returned, and the bytes are still released below.
  std::filesystem::create_directories(dir, error);
  // The file name matches kIconName, which is the icon name the indicator looks up in icon_dir_.
  auto written = error ? fail(error.message())
                       : write_file_atomically(dir / (std::string(kIconName) + ".png"),
                                               std::string_view(data, size));
  g_bytes_unref(bytes);
  return written;
}

}  // namespace

// The name watch goes first so no on_watcher runs mid-teardown. The pending read is then
// cancelled, so its reply callback stops at the cancelled error without using this object.
AyatanaTray::~AyatanaTray() {
  if (watch_ != 0) {
    g_bus_unwatch_name(watch_);
  }
  if (reading_ != nullptr) {
    g_cancellable_cancel(reading_);
    g_object_unref(reading_);
  }
  if (host_signals_ != 0) {
    g_dbus_connection_signal_unsubscribe(bus_, host_signals_);
  }
  if (bus_ != nullptr) {
    g_object_unref(bus_);
  }
  if (indicator_ != nullptr) {
    g_object_unref(indicator_);
  }
}

Result<void> AyatanaTray::create(TraySpec spec) {
  // The icon is written before anything else, so a failure leaves no menu and no indicator behind.
  if (auto icon = write_icon(icon_dir_); !icon) {
    return icon;
  }
  spec_ = std::move(spec);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* activate_item = nullptr;
  // An item with an empty id becomes a separator; every other item becomes a labelled entry.
  for (const TrayItem& item : spec_.menu) {
    if (item.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    // The id lives in spec_, which outlives the menu.
    g_object_set_data(G_OBJECT(widget), "qor-tray", this);
    // The handler reads the tray back from the widget's data and gets the item's id as user data.
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* w, gpointer id) {
                       auto* tray =
                           static_cast<AyatanaTray*>(g_object_get_data(G_OBJECT(w), "qor-tray"));
                       tray->spec_.on_item(static_cast<const char*>(id));
                     }),
                     const_cast<char*>(item.id.c_str()));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    // The item whose id equals activate_item becomes the middle-click target. If no item matches,
    // there is no secondary activation.
    if (item.id == spec_.activate_item) {
      activate_item = widget;
    }
  }
  gtk_widget_show_all(menu);

  const std::string id(build::kAppId);
  if (on_x11()) {
    // Where no StatusNotifier watcher runs, the indicator falls back to an XEmbed icon and looks
    // for its theme path in the default icon theme's search path, reading past the end of that
    // list when the path is not in it. Being there already, the path is found and the icon with
    // it.
    gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), icon_dir_.c_str());
    indicator_ = app_indicator_new_with_path(
        id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  } else {
    // The properties are the same as on X11, given through g_object_new with the category as its
    // string nick.
    indicator_ = APP_INDICATOR(g_object_new(indicator_without_fallback_type(), "id", id.c_str(),
                                            "category", "ApplicationStatus", "icon-name", kIconName,
                                            "icon-theme-path", icon_dir_.c_str(), nullptr));
  }
  if (indicator_ == nullptr) {
    return fail("the tray icon cannot be created");
  }
  app_indicator_set_title(indicator_, spec_.tooltip.c_str());
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  if (activate_item != nullptr) {
    app_indicator_set_secondary_activate_target(indicator_, activate_item);
  }
  // watch_hosts starts only once the indicator exists, so every report describes a live icon.
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  watch_hosts();
  return {};
}

bool AyatanaTray::is_shown() const {
  // While a watcher runs, only its answer counts; without one, the X11 tray is checked again on
  // each call.
  return watcher_present_ ? host_registered_ : xembed_tray_present();
}

void AyatanaTray::watch_hosts() {
  // this is the watch's user data with no destroy notify; the watch ends in the destructor.
  watch_ = g_bus_watch_name(
      G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
      [](GDBusConnection* bus, const gchar*, const gchar*, gpointer self) {
        static_cast<AyatanaTray*>(self)->on_watcher(bus, true);
      },
      [](GDBusConnection* bus, const gchar*, gpointer self) {
        static_cast<AyatanaTray*>(self)->on_watcher(bus, false);
      },
      this, nullptr);
}

void AyatanaTray::on_watcher(GDBusConnection* bus, bool present) {
  watcher_present_ = present;
  // The answer is reset on every watcher change, so a previous watcher's value never stands until
  // a fresh read lands.
  host_registered_ = false;
  if (reading_ != nullptr) {
    // The answer of a watcher that is gone, or of the one before this.
    g_cancellable_cancel(reading_);
    g_clear_object(&reading_);
  }
  // When the watcher is gone, or there is no connection, report at once; is_shown then falls back
  // to the XEmbed check.
  if (!present || bus == nullptr) {
    report_shown();
    return;
  }
  // The subscription and bus_ are set up only the first time. The subscription names the watcher
  // by its well-known name, so it still applies to a watcher that restarts.
  if (host_signals_ == 0) {
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    // Watchers announce hosts with signals of their own; some also send PropertiesChanged. Either
    // way the property is read again.
    host_signals_ = g_dbus_connection_signal_subscribe(
        bus_, kWatcherName, nullptr, nullptr, kWatcherPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
           const gchar* member, GVariant*, gpointer self) {
          // Catches members such as StatusNotifierHostRegistered, as well as any signal on the
          // properties interface.
          if (g_str_has_prefix(member, "StatusNotifierHost") ||
              g_strcmp0(interface, "org.freedesktop.DBus.Properties") == 0) {
            static_cast<AyatanaTray*>(self)->read_host_registered();
          }
        },
        this, nullptr);
  }
  read_host_registered();
}

void AyatanaTray::read_host_registered() {
  // Only the newest read may answer; an older one ends in the cancelled branch.
  if (reading_ != nullptr) {
    g_cancellable_cancel(reading_);
    g_object_unref(reading_);
  }
  reading_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, kWatcherName, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, reading_,
      [](GObject* bus, GAsyncResult* result, gpointer self) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          // A newer read, or the tray itself, is gone.
          g_error_free(error);
          return;
        }
        bool registered = false;
        // A failed call, or a value that is not a boolean, counts as no registered host.
        if (reply != nullptr) {
          GVariant* value = nullptr;
          g_variant_get(reply, "(v)", &value);
          registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) &&
                       g_variant_get_boolean(value) != FALSE;
          g_variant_unref(value);
          g_variant_unref(reply);
        }
        g_clear_error(&error);
        static_cast<AyatanaTray*>(self)->on_host_registered(registered);
      },
      this);
}

void AyatanaTray::on_host_registered(bool registered) {
  host_registered_ = registered;
  report_shown();
}

void AyatanaTray::report_shown() {
  // At the first report the state is Nothing. If the icon is shown then, no line is printed; if it
  // is not shown, the not-shown line is printed.
  const Reported now = is_shown() ? Reported::Shown : Reported::NotShown;
  const Reported before = std::exchange(reported_, now);
  if (now == Reported::NotShown && before != Reported::NotShown) {
    std::fprintf(stderr,
                 "no StatusNotifier host is present: the tray icon is not shown, and closing the "
                 "main window minimises it\n");
  } else if (now == Reported::Shown && before == Reported::NotShown) {
    std::fprintf(stderr, "a StatusNotifier host is present: the tray icon is shown again\n");
  }
}

}  // namespace qor::gtk
