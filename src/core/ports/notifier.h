// System notifications: the fallback when a toast window cannot be shown. The title and body are
// plain text; the implementation keeps markup in them from being interpreted. Errors of the
// notification service are ignored. UI thread.
#pragma once

#include <string_view>

namespace qor {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(std::string_view title, std::string_view body) = 0;
};

}  // namespace qor
