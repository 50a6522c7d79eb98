#include "platform/gtk/gio_notifier.h"

#include <array>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

constexpr const char* kFreedesktopName = "org.freedesktop.Notifications";
constexpr const char* kFreedesktopPath = "/org/freedesktop/Notifications";
// The freedesktop "urgency" hint: normal.
constexpr guchar kNormalUrgency = 1;

// The freedesktop markup language's special characters written as entities, so a server that
// reads markup shows the text as it is.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A notification waiting for the freedesktop server's capabilities.
struct Pending {
  GObjectPtr<GApplication> app;
  std::string title;
  std::string body;
};

// GNotification hands the body over as it is, to the portal or to org.gtk.Notifications: both
// show it as text.
void send_through_gio(const Pending& n) {
  GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
  g_notification_set_body(notification.get(), n.body.c_str());
  g_application_send_notification(n.app.get(), nullptr, notification.get());
}

// The call GNotification itself makes on this route (no actions, the application's desktop
// entry, normal urgency, the server's timeout), with the body escaped for a server that reads
// markup. The summary is never markup.
void send_to_freedesktop(GDBusConnection* bus, const Pending& n, bool reads_markup) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  if (const char* id = g_application_get_application_id(n.app.get())) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id));
  }
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kNormalUrgency));
  const std::string body = reads_markup ? escape_markup(n.body) : n.body;
  const std::array<const char*, 1> no_actions{nullptr};
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName, "Notify",
                         g_variant_new("(susss^asa{sv}i)", "", 0U, "", n.title.c_str(),
                                       body.c_str(), no_actions.data(), &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Pending> n(static_cast<Pending*>(data));
  GDBusConnection* bus = G_DBUS_CONNECTION(source);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
  if (reply == nullptr) {
    // No freedesktop server here: GNotification takes the portal or org.gtk.Notifications.
    g_error_free(error);
    send_through_gio(*n);
    return;
  }
  const gchar** capabilities = nullptr;
  g_variant_get(reply, "(^a&s)", &capabilities);
  const bool reads_markup = g_strv_contains(capabilities, "body-markup");
  g_free(static_cast<gpointer>(capabilities));
  g_variant_unref(reply);
  send_to_freedesktop(bus, *n, reads_markup);
}

}  // namespace

// Only the freedesktop route reads the body as markup, and only on a server that lists
// "body-markup"; GNotification takes that route by itself where nothing better is on the bus and
// does not say which route it took. So the notifier asks the freedesktop server first and makes
// the call itself when one answers, knowing whether to escape; GNotification is left the portal
// and org.gtk.Notifications, which show the body as text. Errors are ignored: without any server
// the send only warns.
void GioNotifier::notify(std::string_view title, std::string_view body) {
  auto pending = std::make_unique<Pending>(
      Pending{.app = GObjectPtr<GApplication>(G_APPLICATION(g_object_ref(app_))),
              .title = std::string(title),
              .body = std::string(body)});
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) {
    send_through_gio(*pending);
    return;
  }
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName,
                         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_capabilities, pending.release());
}

}  // namespace qor::gtk
