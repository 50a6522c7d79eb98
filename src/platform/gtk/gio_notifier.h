// System notifications over the session bus: the freedesktop server's Notify where one answers,
// with the body escaped only for a server that reads it as markup; GIO's GNotification (the portal
// or org.gtk.Notifications, both plain text) where none does. Buttons are the freedesktop
// server's actions there, and an action of the application (app.notification-button) for
// GNotification. UI thread.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "core/ports/notifier.h"

namespace qor::gtk {

class GioNotifier final : public Notifier {
 public:
  // The application must be registered before the first notification.
  explicit GioNotifier(GApplication* app);
  ~GioNotifier() override;
  void notify(std::string_view title, std::string_view body) override;
  void show(const SystemNotification& notification) override;

  // What the buttons shown do and the ids the freedesktop server gave; shared with the calls
  // still in flight.
  struct Shown;

 private:
  GApplication* app_;
  std::shared_ptr<Shown> shown_;
};

}  // namespace qor::gtk
