#include "platform/gtk/gio_notifier.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/util/random.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

constexpr const char* kFreedesktopName = "org.freedesktop.Notifications";
constexpr const char* kFreedesktopPath = "/org/freedesktop/Notifications";
// The freedesktop "urgency" hint: normal.
constexpr guchar kNormalUrgency = 1;
// A button travels as a key: the freedesktop server sends it back in ActionInvoked, GNotification
// activates this application action with it. Both can come from any program on the session bus
// (the server broadcasts ActionInvoked to every client, and the application's actions are
// exported), so a key is random and acts only for the notification it was shown with.
constexpr const char* kButtonAction = "notification-button";
// The key of a click on the notification itself, on the freedesktop route.
constexpr const char* kDefaultAction = "default";
// The buttons of older notifications stop doing anything past this many.
constexpr std::size_t kKeptButtons = 64;

// The keys of a notification's buttons, and of a click on it ("" for none).
struct NotificationKeys {
  std::vector<std::string> buttons;
  std::string click;
};

// A notification on its way: waiting for the freedesktop server's capabilities or answer, or for
// the answer to the one before it with the same id.
struct Pending {
  GObjectPtr<GApplication> app;
  std::string title;
  std::string body;
  // Empty for a notification that replaces none.
  std::string id;
  // Key and label of each button.
  std::vector<std::pair<std::string, std::string>> buttons;
  // The key a click on the notification itself travels under, or "" for none.
  std::string click;
  std::weak_ptr<GioNotifier::Shown> shown;
};

}  // namespace

struct GioNotifier::Shown {
  explicit Shown(GApplication* app)
      : app(app), action(g_simple_action_new(kButtonAction, G_VARIANT_TYPE_STRING)) {
    g_signal_connect(action.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction*, GVariant* key, gpointer self) {
                       static_cast<Shown*>(self)->press(g_variant_get_string(key, nullptr));
                     }),
                     this);
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    // The application may go first, and its actions with it.
    g_object_add_weak_pointer(G_OBJECT(app), reinterpret_cast<gpointer*>(&this->app));
  }
  ~Shown() {
    g_signal_handlers_disconnect_by_data(action.get(), this);
    if (app != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(app), reinterpret_cast<gpointer*>(&app));
      g_action_map_remove_action(G_ACTION_MAP(app), kButtonAction);
    }
    if (subscription != 0) {
      g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
    }
  }
  Shown(const Shown&) = delete;
  Shown& operator=(const Shown&) = delete;

  // The key the button's press travels under, one nobody can guess; nothing when the system's
  // random source fails, and the button is then left out.
  std::optional<std::string> keep(std::function<void()> on_press) {
    auto key = new_uuid_v4();
    if (!key) {
      return std::nullopt;
    }
    presses.emplace(*key, std::move(on_press));
    order.push_back(*key);
    if (order.size() > kKeptButtons) {
      presses.erase(order.front());
      order.pop_front();
    }
    return *key;
  }

  void press(std::string_view key) const {
    const auto it = presses.find(key);
    if (it == presses.end()) {
      return;
    }
    // The press may show another notification, which changes the map.
    const auto on_press = it->second;
    on_press();
  }

  // ActionInvoked of the freedesktop server, watched from its first notification with buttons.
  void watch_actions(GDBusConnection* connection) {
    if (subscription != 0) {
      return;
    }
    bus.reset(G_DBUS_CONNECTION(g_object_ref(connection)));
    subscription = g_dbus_connection_signal_subscribe(
        connection, kFreedesktopName, kFreedesktopName, "ActionInvoked", kFreedesktopPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer self) {
          if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            return;
          }
          guint32 id = 0;
          const gchar* key = nullptr;
          g_variant_get(parameters, "(u&s)", &id, &key);
          static_cast<Shown*>(self)->invoked(id, key);
        },
        this, nullptr);
  }

  // A press or click the freedesktop server reports: only for a notification it showed for this
  // client, under that notification's own keys.
  void invoked(guint32 id, std::string_view key) const {
    const auto keys = actions.find(id);
    if (keys == actions.end()) {
      return;
    }
    if (key == kDefaultAction) {
      if (!keys->second.click.empty()) {
        press(keys->second.click);
      }
    } else if (std::ranges::find(keys->second.buttons, key) != keys->second.buttons.end()) {
      press(key);
    }
  }

  // The keys a notification was shown with, under the freedesktop server's id for it; the
  // notification that replaces it under that id takes its place.
  void shown_as(guint32 id, NotificationKeys keys) {
    actions.insert_or_assign(id, std::move(keys));
    // Keys that the buttons' bound has let go are gone with it.
    std::erase_if(actions, [&](const auto& entry) {
      const auto& [buttons, click] = entry.second;
      return std::ranges::none_of(buttons, [&](const auto& k) { return presses.contains(k); }) &&
             !presses.contains(click);
    });
  }

  GApplication* app;
  GObjectPtr<GSimpleAction> action;
  std::map<std::string, std::function<void()>, std::less<>> presses;
  std::deque<std::string> order;
  // The freedesktop server's id of each notification shown with an id of ours.
  std::map<std::string, guint32, std::less<>> server_ids;
  // The keys of each notification with buttons or a click, by the freedesktop server's id.
  std::map<guint32, NotificationKeys> actions;
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;
  // The ids whose notification is on its way: the next one with the id waits for the server's
  // answer, whose id it replaces. Only the latest waits.
  std::set<std::string, std::less<>> on_the_way;
  std::map<std::string, std::unique_ptr<Pending>, std::less<>> waiting;
};

namespace {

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

// The notification has gone out: the next one with its id, if one waits, is to follow.
std::unique_ptr<Pending> sent(const Pending& n) {
  const auto shown = n.shown.lock();
  if (!shown || n.id.empty()) {
    return nullptr;
  }
  auto next = shown->waiting.extract(n.id);
  if (next.empty()) {
    shown->on_the_way.erase(n.id);
    return nullptr;
  }
  return std::move(next.mapped());
}

// GNotification hands the body over as it is, to the portal or to org.gtk.Notifications: both
// show it as text.
void send_through_gio(const Pending& n) {
  GObjectPtr<GNotification> notification(g_notification_new(n.title.c_str()));
  g_notification_set_body(notification.get(), n.body.c_str());
  if (const char* id = g_application_get_application_id(n.app.get())) {
    GObjectPtr<GIcon> icon(g_themed_icon_new(id));
    g_notification_set_icon(notification.get(), icon.get());
  }
  const std::string action = std::string("app.") + kButtonAction;
  for (const auto& [key, label] : n.buttons) {
    g_notification_add_button_with_target(notification.get(), label.c_str(), action.c_str(), "s",
                                          key.c_str());
  }
  if (!n.click.empty()) {
    g_notification_set_default_action_and_target(notification.get(), action.c_str(), "s",
                                                 n.click.c_str());
  }
  g_application_send_notification(n.app.get(), n.id.empty() ? nullptr : n.id.c_str(),
                                  notification.get());
}

void send(std::unique_ptr<Pending> pending);

// Remembers the id the server gave a notification that a later one may replace.
void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Pending> n(static_cast<Pending*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) {
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (const auto shown = n->shown.lock()) {
      if (!n->id.empty()) {
        shown->server_ids[n->id] = id;
      }
      NotificationKeys keys{.click = n->click};
      for (const auto& [key, label] : n->buttons) {
        keys.buttons.push_back(key);
      }
      shown->shown_as(id, std::move(keys));
    }
  }
  if (auto next = sent(*n)) {
    send(std::move(next));
  }
}

// The call GNotification itself makes on this route (the buttons as actions where the server
// shows them, the application's icon and desktop entry, normal urgency, the server's timeout),
// with the body escaped for a server that reads markup. The summary is never markup.
void send_to_freedesktop(GDBusConnection* bus, std::unique_ptr<Pending> n, bool reads_markup,
                         bool shows_actions) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE_VARDICT);
  // The application's icon is installed under its id.
  const char* id = g_application_get_application_id(n->app.get());
  if (id != nullptr) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(id));
  }
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(kNormalUrgency));
  const std::string body = reads_markup ? escape_markup(n->body) : n->body;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE_STRING_ARRAY);
  guint32 replaces = 0;
  if (const auto shown = n->shown.lock()) {
    if (const auto id = shown->server_ids.find(n->id); id != shown->server_ids.end()) {
      replaces = id->second;
    }
    if (shows_actions && (!n->buttons.empty() || !n->click.empty())) {
      shown->watch_actions(bus);
      for (const auto& [key, label] : n->buttons) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
      }
      if (!n->click.empty()) {
        g_variant_builder_add(&actions, "s", kDefaultAction);
        g_variant_builder_add(&actions, "s", "");
      }
    }
  }
  GVariant* call = g_variant_new("(susssasa{sv}i)", "", replaces, id != nullptr ? id : "",
                                 n->title.c_str(), body.c_str(), &actions, &hints, -1);
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName, "Notify", call,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         n.release());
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
    if (auto next = sent(*n)) {
      send(std::move(next));
    }
    return;
  }
  const gchar** capabilities = nullptr;
  g_variant_get(reply, "(^a&s)", &capabilities);
  const bool reads_markup = g_strv_contains(capabilities, "body-markup");
  const bool shows_actions = g_strv_contains(capabilities, "actions");
  g_free(static_cast<gpointer>(capabilities));
  g_variant_unref(reply);
  send_to_freedesktop(bus, std::move(n), reads_markup, shows_actions);
}

// Only the freedesktop route reads the body as markup, and only on a server that lists
// "body-markup"; GNotification takes that route by itself where nothing better is on the bus and
// does not say which route it took. So the notifier asks the freedesktop server first and makes
// the call itself when one answers, knowing whether to escape; GNotification is left the portal
// and org.gtk.Notifications, which show the body as text. Errors are ignored: without any server
// the send only warns.
void send(std::unique_ptr<Pending> pending) {
  GDBusConnection* bus = g_application_get_dbus_connection(pending->app.get());
  if (bus == nullptr) {
    // GNotification takes it at once, and so the next one with its id after it.
    while (pending) {
      send_through_gio(*pending);
      pending = sent(*pending);
    }
    return;
  }
  g_dbus_connection_call(bus, kFreedesktopName, kFreedesktopPath, kFreedesktopName,
                         "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE,
                         -1, nullptr, on_capabilities, pending.release());
}

}  // namespace

GioNotifier::GioNotifier(GApplication* app) : app_(app), shown_(std::make_shared<Shown>(app)) {}

GioNotifier::~GioNotifier() = default;

void GioNotifier::notify(std::string_view title, std::string_view body) {
  send(std::make_unique<Pending>(
      Pending{.app = GObjectPtr<GApplication>(G_APPLICATION(g_object_ref(app_))),
              .title = std::string(title),
              .body = std::string(body)}));
}

void GioNotifier::show(const SystemNotification& notification) {
  auto pending = std::make_unique<Pending>(
      Pending{.app = GObjectPtr<GApplication>(G_APPLICATION(g_object_ref(app_))),
              .title = notification.title,
              .body = notification.body,
              .id = notification.id,
              .shown = shown_});
  for (const auto& button : notification.buttons) {
    if (auto key = shown_->keep(button.on_press)) {
      pending->buttons.emplace_back(std::move(*key), button.label);
    }
  }
  if (notification.on_click) {
    pending->click = shown_->keep(notification.on_click).value_or("");
  }
  if (!notification.id.empty() && !shown_->on_the_way.insert(notification.id).second) {
    shown_->waiting.insert_or_assign(notification.id, std::move(pending));
    return;
  }
  send(std::move(pending));
}

}  // namespace qor::gtk
