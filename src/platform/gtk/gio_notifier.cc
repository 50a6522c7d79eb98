#include "platform/gtk/gio_notifier.h"

#include <array>
#include <functional>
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
  // Empty for a notification without a click; `clicks` then is not needed.
  std::function<void()> on_click;
  std::shared_ptr<GioNotifier::Clicks> clicks;
};

// The server's signals: a click ("default" action) runs the notification's click, once; a closed
// notification forgets its click.
void on_server_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                      GVariant* parameters, gpointer data) {
  auto& clicks = **static_cast<std::shared_ptr<GioNotifier::Clicks>*>(data);
  guint32 id = 0;
  const char* action = "";
  if (g_strcmp0(name, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    g_variant_get(parameters, "(u&s)", &id, &action);
  } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &id, nullptr);
  } else {
    return;
  }
  const auto click = clicks.by_id.extract(id);
  if (click && g_strcmp0(action, "default") == 0) {
    click.mapped()();
  }
}

// The id the server gave a notification with a click.
void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Pending> n(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) {
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  n->clicks->by_id[id] = std::move(n->on_click);
}

// GNotification hands the body over as it is, to the portal or to org.gtk.Notifications: both
// show it as text.
void send_through_gio(const Pending& n) {
  GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
  g_notification_set_body(notification.get(), n.body.c_str());
  g_application_send_notification(n.app.get(), nullptr, notification.get());
}

// The call GNotification itself makes on this route (the application's desktop entry, normal
// urgency, the server's timeout; the "default" action for a click), with the body escaped for a
// server that reads markup. The summary is never markup.
void send_to_freedesktop(GDBusConnection* bus, std::unique_ptr<Pending> n, bool reads_markup) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  if (const char* id = g_application_get_application_id(n->app.get())) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id));
  }
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kNormalUrgency));
  const std::string body = reads_markup ? escape_markup(n->body) : n->body;
  const std::array<const char*, 1> no_actions{nullptr};
  const std::array<const char*, 3> click{"default", "", nullptr};
  const bool clickable = static_cast<bool>(n->on_click);
  GVariant* call = g_variant_new("(susss^asa{sv}i)", "", 0U, "", n->title.c_str(), body.c_str(),
                                 clickable ? click.data() : no_actions.data(), &hints, -1);
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName, "Notify", call,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         clickable ? on_notified : nullptr, clickable ? n.release() : nullptr);
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> n(static_cast<Pending*>(data));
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
  send_to_freedesktop(bus, std::move(n), reads_markup);
}

}  // namespace

// Only the freedesktop route reads the body as markup, and only on a server that lists
// "body-markup"; GNotification takes that route by itself where nothing better is on the bus and
// does not say which route it took. So the notifier asks the freedesktop server first and makes
// the call itself when one answers, knowing whether to escape; GNotification is left the portal
// and org.gtk.Notifications, which show the body as text. Errors are ignored: without any server
// the send only warns.
// A click rides on the freedesktop route only: GNotification's would need an action of the
// application for it.
void GioNotifier::notify_with_click(std::string_view title, std::string_view body,
                                    std::function<void()> on_click) {
  auto pending = std::make_unique<Pending>(
      Pending{.app = GObjectPtr<GApplication>(G_APPLICATION(g_object_ref(app_))),
              .title = std::string(title),
              .body = std::string(body),
              .on_click = std::move(on_click),
              .clicks = clicks_});
  GDBusConnection* bus = g_application_get_dbus_connection(app_);
  if (bus == nullptr) {
    send_through_gio(*pending);
    return;
  }
  if (pending->on_click && clicks_->subscription == 0) {
    clicks_->subscription = g_dbus_connection_signal_subscribe(
        bus, kFreedesktopName, kFreedesktopName, nullptr, kFreedesktopPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_server_signal, new std::shared_ptr<Clicks>(clicks_),
        [](gpointer d) { delete static_cast<std::shared_ptr<Clicks>*>(d); });
  }
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName,
                         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_capabilities, pending.release());
}

void GioNotifier::notify(std::string_view title, std::string_view body) {
  notify_with_click(title, body, nullptr);
}

}  // namespace qor::gtk
