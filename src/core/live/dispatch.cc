#include "core/live/dispatch.h"

#include "core/audio/relay.h"
#include "core/live/reading_rules.h"
#include "core/state/session_store.h"

namespace qor {

void dispatch_live_message(Host& host, const Json& message) {
  const std::string type = text_field(message, {"type"});
  if (type == "auth_ok") {
    announce_device(host);
  } else if (type == "auth_error") {
    // Background work fails silently: a file or lock error has nowhere to go.
    (void)save_session(*host.state, "");
  } else if (type == "music:snapshot") {
    on_music_snapshot(host, message);
  } else if (type == "music:command") {
    on_music_command(host, message);
  } else if (type == "music:deactivate") {
    on_music_deactivate(host);
  } else if (type == "music:load") {
    on_music_load(host, message);
  }
}

}  // namespace qor
