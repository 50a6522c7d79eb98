#include "core/state/live_outbox.h"

#include "core/state/app_state.h"

namespace qor {

void send_live(AppState& state, Json message) {
  auto outbox = state.live_outbox.with([](const std::shared_ptr<LiveOutbox>& o) { return o; });
  if (outbox && *outbox) {
    (*outbox)->push(std::move(message));
  }
}

void request_live_reconnect(AppState& state) { send_live(state, Json{{"type", "__reconnect"}}); }

}  // namespace qor
