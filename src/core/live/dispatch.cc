/*
 * Routes each live message from the service to one handler, chosen by its "type" text; at most one
 * branch runs per message. Mailbox events are merged into the shared activity under its lock
 * before the title is redrawn. The other types become toasts, or device and session actions.
 */
#include "core/live/dispatch.h"

#include "core/audio/relay.h"
#include "core/context/activity.h"
#include "core/host/main_window.h"
#include "core/live/activity_merge.h"
#include "core/live/announcements.h"
#include "core/live/reading_rules.h"
#include "core/state/session_store.h"

namespace qor {

void dispatch_live_message(Host& host, const Json& message, std::string_view token) {
  const std::string type = text_field(message, {"type"});
  if (type == "auth_ok") {
    announce_device(host);
  } else if (type == "auth_error") {
    // The bridge is rebuilt only when this returns true, that is when this connection's token was
    // still the stored one; a session stored since then is left alone.
    if (sign_out_if_current(*host.state, token)) {
      post_bridge_script_refresh(host);
    }
  } else if (type == "music:snapshot") {
    on_music_snapshot(host, message);
  } else if (type == "music:command") {
    on_music_command(host, message);
  } else if (type == "music:deactivate") {
    on_music_deactivate(host);
  } else if (type == "music:load") {
    on_music_load(host, message);
  } else if (type == "mail:new" || type == "mail:state") {
    // Merged before the title refresh, so the title reads the updated mail numbers.
    record_mailbox_event(host, message);
    refresh_title(host);
    if (type == "mail:new") {
      host.runtime.announce_live_mail(host, message);
    }
  } else if (type == "new_message") {
    show_toast(host, live_message_notification(message));
  } else if (type == "post:new") {
    if (auto news = live_news_notification(message)) {
      show_toast(host, std::move(*news));
    }
  } else if (type == "game:achievement_unlocked") {
    show_toast(host, achievement_notification(message));
  } else if (type == "game:save_updated") {
    show_toast(host, save_notification(message));
  }
}

void record_mailbox_event(Host& host, const Json& event) {
  // A poisoned lock drops the event: there is no one to tell.
  (void)host.state->activity.with(
      [&event](ActivityState& activity) { merge_mailbox_event(activity, event); });
}

}  // namespace qor
