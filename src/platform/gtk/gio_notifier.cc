#include "platform/gtk/gio_notifier.h"

#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

// The freedesktop notification service reads the body as a small markup language: its
// characters are written as entities so the service's text always shows as plain text.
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

}  // namespace

// GNotification rather than libnotify: GIO is linked already, and it picks the desktop's service
// by itself (the portal in a sandbox, org.gtk.Notifications where a desktop shell owns it, else
// org.freedesktop.Notifications). Without any server the send only warns: the error is ignored,
// as every notification error is.
void GioNotifier::notify(std::string_view title, std::string_view body) {
  GObjectPtr<GNotification> notification(g_notification_new(std::string(title).c_str()));
  g_notification_set_body(notification.get(), escape_markup(body).c_str());
  g_application_send_notification(app_, nullptr, notification.get());
}

}  // namespace qor::gtk
