// The live connection's outgoing queue, reachable from every thread through the shared state.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "core/util/result.h"

namespace qor {

struct AppState;

// Sending end of the queue of one open connection. Thread-safe; push never blocks.
class LiveOutbox {
 public:
  virtual ~LiveOutbox() = default;
  virtual void push(Json message) = 0;
};

// The unsent messages of one connection, oldest first, in bounded memory:
// - a newer "music:state" replaces an unsent older one, and goes to the back (the service only
//   needs the newest state, in its place among the other messages);
// - beyond kLimit messages the oldest is dropped: a connection that far behind has stalled and is
//   about to be given up, and of what it might still send, the newest says most;
// - nothing is queued behind a "__reconnect": the connection ends when it gets there, so
//   "__reconnect" is always last and never dropped.
// Not thread-safe: its owner locks.
class OutboxQueue {
 public:
  static constexpr std::size_t kLimit = 256;

  void push(Json message);
  std::optional<Json> pop();
  bool empty() const { return messages_.empty(); }
  std::size_t size() const { return messages_.size(); }

 private:
  std::deque<Json> messages_;
};

// Hands the object to the open connection's queue; drops it when no connection is open or the
// outbox lock is poisoned. Never blocks and never fails. Any thread.
void send_live(AppState& state, Json message);

// Queues {"type":"__reconnect"}: the live connection drops its socket and connects again with the
// token then in force.
void request_live_reconnect(AppState& state);

}  // namespace qor
