// UiDispatcher on the GLib main context of the UI thread.
#pragma once

#include "core/ports/ui_dispatcher.h"

namespace qor::gtk {

class GtkDispatcher final : public UiDispatcher {
 public:
  void post(std::function<void()> task) override;
};

}  // namespace qor::gtk
