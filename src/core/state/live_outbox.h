// The live connection's outgoing queue, reachable from every thread through the shared state.
#pragma once

#include "core/util/result.h"

namespace qor {

struct AppState;

// Sending end of the queue of one open connection. Thread-safe; push never blocks.
class LiveOutbox {
 public:
  virtual ~LiveOutbox() = default;
  virtual void push(Json message) = 0;
};

// Hands the object to the open connection's queue; drops it when no connection is open or the
// outbox lock is poisoned. Never blocks and never fails. Any thread.
void send_live(AppState& state, Json message);

// Queues {"type":"__reconnect"}: the live connection drops its socket and connects again with the
// token then in force.
void request_live_reconnect(AppState& state);

}  // namespace qor
