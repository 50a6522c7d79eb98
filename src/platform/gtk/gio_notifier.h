// System notifications over the session bus: the freedesktop server's Notify where one answers,
// with the body escaped only for a server that reads it as markup; GIO's GNotification (the portal
// or org.gtk.Notifications, both plain text) where none does. UI thread.
#pragma once

#include <gio/gio.h>

#include "core/ports/notifier.h"

namespace qor::gtk {

class GioNotifier final : public Notifier {
 public:
  // The application must be registered before the first notification.
  explicit GioNotifier(GApplication* app) : app_(app) {}
  void notify(std::string_view title, std::string_view body) override;

 private:
  GApplication* app_;
};

}  // namespace qor::gtk
