#include "core/live/live_connection.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>
#include <memory>
#include <optional>
#include <variant>

#include "core/context/host.h"
#include "core/live/dispatch.h"
#include "core/live/reading_rules.h"
#include "core/live/tls_trust.h"
#include "core/state/session_store.h"
#include "core/util/json.h"

namespace qor {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;

constexpr auto kTry = asio::as_tuple(asio::use_awaitable);

struct Target {
  std::string host;  // without brackets or port: for TLS
  std::string port;
  std::string authority;  // as the Host header carries it
  std::string path;
};

std::optional<Target> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed || parsed->scheme() != "wss" || !parsed->has_authority()) {
    return std::nullopt;
  }
  Target t;
  t.host = parsed->host_address();
  t.port = parsed->has_port() ? std::string(parsed->port()) : "443";
  t.authority = parsed->encoded_host_and_port();
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  return t;
}

// What the event loop waits for, in the order it happened.
struct Frame {
  std::string text;
};
struct Ended {};
struct Outgoing {
  Json message;
};
struct Quiet {
  std::uint64_t pass;
};
using LiveEvent = std::variant<Frame, Ended, Outgoing, Quiet>;
// Unbuffered: every send waits for the event loop to take it, so pending sends form the one
// unbounded first-in-first-out queue of frames and outgoing messages, and the reader holds at
// most one message while the loop works on the previous one.
using EventChannel = asio::experimental::concurrent_channel<void(error_code, LiveEvent)>;

void post_event(EventChannel& events, LiveEvent event) {
  events.async_send(error_code{}, std::move(event), [](error_code) {});
}

class ChannelOutbox final : public LiveOutbox {
 public:
  explicit ChannelOutbox(std::shared_ptr<EventChannel> events) : events_(std::move(events)) {}
  void push(Json message) override { post_event(*events_, Outgoing{std::move(message)}); }

 private:
  std::shared_ptr<EventChannel> events_;
};

struct Connection {
  Connection(asio::any_io_executor ex, asio::ssl::context context)
      : tls(std::move(context)), ws(ex, tls), events(std::make_shared<EventChannel>(ex, 0)) {}

  // Drops the socket without a closing handshake; the reader then ends.
  void end() {
    events->close();
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  asio::ssl::context tls;
  websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws;
  std::shared_ptr<EventChannel> events;
};

std::string compact(const Json& message) {
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Frames are already no longer than the connection's message limit.
std::optional<Json> parse_message(std::string_view text) {
  auto parsed = parse_json(text, JsonLimits{});
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

asio::awaitable<void> sleep_for(asio::steady_timer& timer, std::chrono::milliseconds duration) {
  timer.expires_after(duration);
  co_await timer.async_wait(kTry);
}

// Peers are checked against the system's store, and the dev CA where it applies. A fresh context
// per opening picks up a replaced dev CA file.
asio::ssl::context client_tls(std::string_view host, const Environment& env) {
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths();
  tls.set_verify_mode(asio::ssl::verify_peer);
  add_dev_trust(tls.native_handle(), host, env);
  return tls;
}

// TCP, TLS and the plain client handshake; nothing when any of them fails.
asio::awaitable<std::shared_ptr<Connection>> open_connection(const Target& target,
                                                             const Environment& env,
                                                             const LiveOptions& options) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(ex);
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(target.host, target.port, kTry);
  if (resolve_error) {
    co_return nullptr;
  }
  auto c = std::make_shared<Connection>(ex, client_tls(target.host, env));
  auto& tcp = beast::get_lowest_layer(c->ws);
  tcp.expires_after(options.open_timeout);
  auto [connect_error, endpoint] = co_await tcp.async_connect(endpoints, kTry);
  if (connect_error || !expect_peer_name(c->ws.next_layer().native_handle(), target.host)) {
    co_return nullptr;
  }
  auto [tls_error] =
      co_await c->ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTry);
  if (tls_error) {
    co_return nullptr;
  }
  tcp.expires_never();
  c->ws.set_option(websocket::stream_base::timeout{
      .handshake_timeout = options.open_timeout,
      .idle_timeout = websocket::stream_base::none(),
      .keep_alive_pings = false,
  });
  // Only the headers the protocol needs: Beast would add its own User-Agent.
  c->ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(beast::http::field::user_agent); }));
  c->ws.read_message_max(options.max_message_bytes);
  auto [handshake_error] = co_await c->ws.async_handshake(target.authority, target.path, kTry);
  if (handshake_error) {
    co_return nullptr;
  }
  c->ws.text(true);
  co_return c;
}

// The one reader of the connection: hands each text frame to the event loop, then the end.
asio::awaitable<void> read_frames(std::shared_ptr<Connection> c) {
  while (true) {
    beast::flat_buffer buffer;
    auto [read_error, size] = co_await c->ws.async_read(buffer, kTry);
    if (read_error) {
      break;
    }
    if (!c->ws.got_text()) {
      continue;
    }
    // Named, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
    LiveEvent frame{Frame{beast::buffers_to_string(buffer.data())}};
    auto [send_error] = co_await c->events->async_send(error_code{}, std::move(frame), kTry);
    if (send_error) {
      co_return;
    }
  }
  LiveEvent end{Ended{}};
  co_await c->events->async_send(error_code{}, std::move(end), kTry);
}

asio::awaitable<bool> write_text(Connection& c, const Json& message) {
  const std::string text = compact(message);
  auto [write_error, size] = co_await c.ws.async_write(asio::buffer(text), kTry);
  co_return !write_error;
}

// One pass per event until the connection is to end.
asio::awaitable<void> run_events(Host& host, Connection& c, const std::string& token,
                                 std::chrono::milliseconds quiet_period) {
  asio::steady_timer quiet(co_await asio::this_coro::executor);
  for (std::uint64_t pass = 1;; ++pass) {
    // The timer reports through the channel too; a report from an earlier pass is stale.
    quiet.expires_after(quiet_period);
    quiet.async_wait([events = c.events, pass](error_code error) {
      if (!error) {
        post_event(*events, Quiet{pass});
      }
    });
    LiveEvent event;
    do {
      auto [receive_error, received] = co_await c.events->async_receive(kTry);
      if (receive_error) {
        co_return;
      }
      event = std::move(received);
    } while (std::holds_alternative<Quiet>(event) && std::get<Quiet>(event).pass != pass);
    quiet.cancel();

    if (auto* frame = std::get_if<Frame>(&event)) {
      if (auto message = parse_message(frame->text)) {
        dispatch_live_message(host, *message);
      }
    } else if (std::holds_alternative<Ended>(event)) {
      co_return;
    } else if (auto* outgoing = std::get_if<Outgoing>(&event)) {
      if (text_field(outgoing->message, {"type"}) == "__reconnect") {
        co_return;
      }
      if (!co_await write_text(c, outgoing->message)) {
        co_return;
      }
    } else {
      if (current_session_token(*host.state) != token) {
        co_return;
      }
      auto [ping_error] = co_await c.ws.async_ping({}, kTry);
      if (ping_error) {
        co_return;
      }
    }
  }
}

// Built outside the coroutine: g++ 12 miscompiles braced initializer lists inside one.
Json auth_message(const std::string& token) { return {{"token", token}, {"type", "auth"}}; }

void set_outbox(AppState& state, std::shared_ptr<LiveOutbox> outbox) {
  (void)state.live_outbox.with(
      [&](std::shared_ptr<LiveOutbox>& slot) { slot = std::move(outbox); });
}

asio::awaitable<void> live_task(Host& host, LiveOptions options) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer wait(ex);
  const auto target = parse_target(options.url);
  while (true) {
    const std::string token = current_session_token(*host.state);
    if (token.empty()) {
      co_await sleep_for(wait, options.no_token_wait);
      continue;
    }
    std::shared_ptr<Connection> c;
    if (target) {
      c = co_await open_connection(*target, host.env, options);
    }
    if (!c) {
      co_await sleep_for(wait, options.failed_open_wait);
      continue;
    }

    set_outbox(*host.state, std::make_shared<ChannelOutbox>(c->events));
    asio::co_spawn(ex, read_frames(c), asio::detached);
    // Anything queued meanwhile waits in the channel, so "auth" is the first frame.
    const Json auth = auth_message(token);
    (void)co_await write_text(*c, auth);
    co_await run_events(host, *c, token, options.quiet_period);
    set_outbox(*host.state, nullptr);
    c->end();
    co_await sleep_for(wait, options.ended_wait);
  }
}

}  // namespace

void start_live_connection(asio::io_context& io, Host& host, LiveOptions options) {
  asio::co_spawn(io, live_task(host, std::move(options)), asio::detached);
}

}  // namespace qor
