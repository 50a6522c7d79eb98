#include "core/commands/session_commands.h"

#include "core/audio/relay.h"
#include "core/host/main_window.h"
#include "core/state/session_store.h"
#include "core/util/text.h"

namespace qor {

Result<Json> get_session_token(Host& host) { return current_session_token(*host.state); }

Result<Json> set_session(Host& host, std::string_view token) {
  // The token travels in an HTTP header, where a line break would start a header of its own.
  if (has_control_character(trim_unicode_whitespace(token))) {
    return fail(
        "invalid args `token` for command `set_session`: expected a string without control "
        "characters");
  }
  auto saved = save_session(*host.state, token);
  // A file error keeps the change in memory, which later loads hand back.
  refresh_bridge_script(host);
  if (!saved) {
    return fail(saved.error());
  }
  return nullptr;
}

Result<Json> clear_session(Host& host) {
  auto saved = save_session(*host.state, "");
  refresh_bridge_script(host);
  if (!saved) {
    return fail(saved.error());
  }
  // Signing out stops the local player, whichever device is active.
  queue_audio_command(*host.state, "stop", nullptr);
  return nullptr;
}

}  // namespace qor
