/*
 * Routes shell window events. A destroyed toast goes to the toast code, and main-window events
 * drive hiding, viewed activity, the player and the second phase of start-up. Every other event is
 * allowed through.
 */
#include "core/host/window_events.h"

#include "core/audio/relay.h"
#include "core/context/activity.h"
#include "core/context/main_window.h"
#include "core/context/offline_page.h"
#include "core/context/resting.h"
#include "core/context/window_labels.h"
#include "core/host/startup.h"
#include "core/toast/toasts.h"
#include "core/util/ui_thread.h"

namespace qor {

CloseResponse on_window_event(Host& host, std::string_view label, WindowEvent event) {
  QOR_ASSERT_UI_THREAD();
  // Toasts are checked before the main label because they are the only other windows that need
  // handling.
  if (label.starts_with(kToastLabelPrefix) && event == WindowEvent::Destroyed && host.state) {
    on_toast_destroyed(host, label);
    return CloseResponse::Allow;
  }
  if (label != kMainLabel || !host.state) {
    return CloseResponse::Allow;
  }
  switch (event) {
    case WindowEvent::CloseRequested:
      if (host.state->quitting) {
        return CloseResponse::Allow;
      }
      // The close is cancelled either way; the player is released only when the window was
      // actually put away.
      if (put_main_window_away(host)) {
        let_player_go_with_hidden_window(host);
      }
      return CloseResponse::Cancel;
    case WindowEvent::Focused:
      stop_resting(host);
      mark_viewed(host);
      keep_player_for_shown_window(host);
      break;
    case WindowEvent::Loaded:
      on_main_window_loaded(host);
      // This runs on each load, but finish_startup does nothing after its first call.
      finish_startup(host);
      if (host.state->main_window_shown) {
        keep_player_for_shown_window(host);
      }
      break;
    case WindowEvent::Unfocused:
    case WindowEvent::Destroyed:
      break;
  }
  return CloseResponse::Allow;
}

}  // namespace qor
