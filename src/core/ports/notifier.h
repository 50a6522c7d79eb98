// System notifications: the fallback when a toast window cannot be shown. The title and body are
// plain text; the implementation keeps markup in them from being interpreted. Errors of the
// notification service are ignored. UI thread.
#pragma once

#include <functional>
#include <string_view>

namespace qor {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
  // As notify(); a click on the notification runs `on_click` on the UI thread where the
  // notification service reports clicks, and nothing otherwise.
  virtual void notify_with_click(
      std::string_view title, std::string_view body,
      // NOLINTNEXTLINE(performance-unnecessary-value-param): implementations keep the callable.
      std::function<void()> /*on_click*/) {
    notify(title, body);
  }
};

}  // namespace qor
