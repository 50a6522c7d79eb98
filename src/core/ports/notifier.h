// System notifications: the toasts of a desktop that cannot show toast windows (and the fallback
// when one cannot be shown), the news of a download with its buttons, and the site's own
// notifications with their click. Each shows the application's icon. The title and body are plain
// text; the implementation keeps markup in them from being interpreted. Errors of the notification
// service are ignored. UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qor {

// A button of a notification, and what pressing it does (on the UI thread).
struct NotificationButton {
  std::string label;
  std::function<void()> on_press;
};

// A notification that replaces the one shown before under the same id ("" for none).
struct SystemNotification {
  std::string id;
  std::string title;
  std::string body;
  std::vector<NotificationButton> buttons;
  // What a click on the notification itself does (on the UI thread), where the server tells.
  std::function<void()> on_click;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // Shows the notification, replacing the one with its id. A notifier that can neither replace
  // nor show buttons shows its title and body as a new one.
  virtual void show(const SystemNotification& notification) {
    notify(notification.title, notification.body);
  }
};

}  // namespace qor
