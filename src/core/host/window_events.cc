#include "core/host/window_events.h"

#include "core/host/main_window.h"
#include "core/live/activity.h"

namespace qor {

CloseResponse on_window_event(Host& host, std::string_view label, WindowEvent event) {
  if (label != kMainLabel || !host.state) {
    return CloseResponse::Allow;
  }
  switch (event) {
    case WindowEvent::CloseRequested:
      if (host.state->quitting) {
        return CloseResponse::Allow;
      }
      (void)host.shell.hide(kMainLabel);
      return CloseResponse::Cancel;
    case WindowEvent::Focused:
      mark_viewed(host);
      break;
    case WindowEvent::Unfocused:
    case WindowEvent::Destroyed:
      break;
  }
  return CloseResponse::Allow;
}

}  // namespace qor
