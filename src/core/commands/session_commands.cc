#include "core/commands/session_commands.h"

#include "core/audio/relay.h"
#include "core/state/session_store.h"

namespace qor {

Result<Json> get_session_token(Host& host) { return current_session_token(*host.state); }

Result<Json> set_session(Host& host, std::string_view token) {
  if (auto saved = save_session(*host.state, token); !saved) {
    return fail(saved.error());
  }
  return nullptr;
}

Result<Json> clear_session(Host& host) {
  if (auto saved = save_session(*host.state, ""); !saved) {
    return fail(saved.error());
  }
  // Signing out stops the local player, whichever device is active.
  queue_audio_command(*host.state, "stop", nullptr);
  return nullptr;
}

}  // namespace qor
