// The live connection: one WebSocket connection over TLS to the service for as long as a session
// token is stored. It authenticates with "auth" as its first frame, hands the service's messages
// to their handlers one at a time, sends what others queue through send_live, pings after a quiet
// period, and opens again after fixed waits. Failures are silent: the waits are the only reaction.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "core/service/service.h"

namespace boost::asio {
class io_context;
}

namespace qor {

struct Host;

struct LiveOptions {
  std::string url = service::live_url();
  // Between token reads while none is stored.
  std::chrono::milliseconds no_token_wait{2000};
  // After TCP, TLS or the handshake failed.
  std::chrono::milliseconds failed_open_wait{5000};
  // After a connection ended.
  std::chrono::milliseconds ended_wait{3000};
  // Without traffic: then the stored token is compared and a ping sent. A connection whose peer
  // has sent nothing for twice this long (pongs count), or whose write has waited that long, is
  // given up like one that ended.
  std::chrono::milliseconds quiet_period{30000};
  // Longest opening: name lookup, TCP, TLS and the handshake together.
  std::chrono::milliseconds open_timeout{30000};
  // An incoming message longer than this is refused and ends the connection.
  std::size_t max_message_bytes = 4 * 1024 * 1024;
};

// Starts the task on the io_context's thread (one thread runs it); it runs until the io_context
// stops. A throw from a handler or a port ends the connection under way, and the task goes on
// after the wait that follows an ended connection. The host must outlive the io_context's run,
// and its state must exist. What send_live queues meanwhile is bounded (see OutboxQueue).
void start_live_connection(boost::asio::io_context& io, Host& host, LiveOptions options);

}  // namespace qor
