// Authenticated JSON reads of the service API over libcurl. The request blocks a thread of the
// runtime's pool; the caller awaits it on its own task. When the runtime stops, a request under
// way gives up within moments, whatever the network does, and none starts any more.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context/host.h"
#include "core/service/service.h"
#include "core/util/guarded.h"

namespace qor {

// Connections to the service kept open between reads, so a read every few seconds costs no new
// TLS handshake: a free list of libcurl handles, each a transfer handle with the multi handle whose
// connection cache holds its connection. Any thread; a handle serves one read at a time.
class ApiConnections {
 public:
  struct Handles;
  ApiConnections();
  ~ApiConnections();
  ApiConnections(const ApiConnections&) = delete;
  ApiConnections& operator=(const ApiConnections&) = delete;

  // A free handle pair, or a new one; nothing when libcurl cannot make one.
  std::unique_ptr<Handles> borrow();
  // Keeps the pair (and its open connection) for the next read.
  void give_back(std::unique_ptr<Handles> handles);

 private:
  Guarded<std::vector<std::unique_ptr<Handles>>> free_;
};

// The settings of every read. One client may serve several tasks at once.
struct ApiClient {
  boost::asio::thread_pool& blocking;
  // The runtime's stop signal (AsioRuntime::stopping).
  const std::atomic<bool>& stopping;
  const Environment& env;
  std::string base_url = service::base_url();
  // Whole request: name lookup, connection, TLS, sending and the body.
  std::chrono::milliseconds timeout{12000};
  // A longer answer body counts as unreadable.
  std::size_t max_body_bytes = 16 * 1024 * 1024;
  std::shared_ptr<ApiConnections> connections = std::make_shared<ApiConnections>();
  // Called on a thread of the pool when a 401 or 403 answer has signed the session out; may be
  // empty.
  std::function<void()> signed_out;
};

// GET base_url + path (its leading "/" removed) with the stored token as a bearer, expecting JSON.
// Nothing without a stored token (no request is made), on any network, TLS or time-limit failure,
// on a status from 400 to 599 (401 and 403 also sign out, unless another token was stored while
// the request ran) and on a body that is not JSON; the parsed body otherwise, whatever its shape.
boost::asio::awaitable<std::optional<Json>> api_get_json(const ApiClient& client, AppState& state,
                                                         std::string path);

}  // namespace qor
