// The notification-area icon with its text menu. UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/result.h"

namespace qor {

struct TrayItem {
  // Empty for a separator.
  std::string id;
  std::string label;
};

struct TraySpec {
  std::string tooltip;
  std::vector<TrayItem> menu;
  // An item was chosen.
  std::function<void(std::string_view id)> on_item;
  // The item that activating the icon itself chooses (a left click, or whatever gesture the
  // system's tray offers for it).
  std::string activate_item;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon with the application's own image. Fails when it cannot be built.
  [[nodiscard]] virtual Result<void> create(TraySpec spec) = 0;
  // Whether a tray of the desktop shows the icon now, so that the user can reach the client
  // through it. A desktop may have none (or lose it while the client runs).
  virtual bool is_shown() const = 0;
};

}  // namespace qor
