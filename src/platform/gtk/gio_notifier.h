// System notifications over the session bus: the freedesktop server's Notify where one answers,
// with the body escaped only for a server that reads it as markup; GIO's GNotification (the portal
// or org.gtk.Notifications, both plain text) where none does; a click reaches the caller on the
// freedesktop route only. UI thread.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>

#include "core/ports/notifier.h"

namespace qor::gtk {

class GioNotifier final : public Notifier {
 public:
  // The clicks of the notifications the server still shows, by the server's id.
  struct Clicks {
    std::map<guint32, std::function<void()>> by_id;
    guint subscription = 0;
  };

  // The application must be registered before the first notification.
  explicit GioNotifier(GApplication* app) : app_(app) {}
  void notify(std::string_view title, std::string_view body) override;
  void notify_with_click(std::string_view title, std::string_view body,
                         std::function<void()> on_click) override;

 private:
  GApplication* app_;
  std::shared_ptr<Clicks> clicks_ = std::make_shared<Clicks>();
};

}  // namespace qor::gtk
