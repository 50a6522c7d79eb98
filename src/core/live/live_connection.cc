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
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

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
using SteadyClock = std::chrono::steady_clock;
using Endpoints = std::vector<asio::ip::tcp::endpoint>;

constexpr auto kTry = asio::as_tuple(asio::use_awaitable);
// How often an opening looks whether its name lookup has answered.
constexpr std::chrono::milliseconds kLookupPoll{10};

struct Target {
  std::string host;  // without brackets or port: for TLS
  std::string port;
  asio::ip::port_type port_number = 443;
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
  t.port = "443";
  if (!parsed->port().empty()) {
    t.port = parsed->port();
    t.port_number = parsed->port_number();
    if (t.port_number == 0) {
      return std::nullopt;
    }
  }
  t.authority = parsed->encoded_host_and_port();
  t.path = parsed->encoded_path().empty() ? "/" : std::string(parsed->encoded_path());
  return t;
}

// What the event loop waits for, in the order it happened.
struct Frame {
  std::string text;
};
struct Ended {};
// The outbox holds a message.
struct Outgoing {};
struct Quiet {
  std::uint64_t pass;
};
using LiveEvent = std::variant<Frame, Ended, Outgoing, Quiet>;
// Unbuffered: every send waits for the event loop to take it. The reader sends one frame at a
// time, the outbox one Outgoing at a time and the quiet timer one Quiet per pass, so only a few
// events ever wait, whatever the peer or the other threads do.
using EventChannel = asio::experimental::concurrent_channel<void(error_code, LiveEvent)>;

void post_event(EventChannel& events, LiveEvent event) {
  events.async_send(error_code{}, std::move(event), [](error_code) {});
}

// The connection's queue as send_live reaches it: a bounded OutboxQueue, and one Outgoing event
// in the channel while the queue holds messages.
class ChannelOutbox final : public LiveOutbox {
 public:
  explicit ChannelOutbox(std::shared_ptr<EventChannel> events) : events_(std::move(events)) {}

  // Any thread.
  void push(Json message) override {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      pending_.queue.push(std::move(message));
      wake = !pending_.woken;
      pending_.woken = true;
    }
    if (wake) {
      post_event(*events_, Outgoing{});
    }
  }

  // The oldest message, for the event loop; the next Outgoing goes out when more wait.
  std::optional<Json> take() {
    std::optional<Json> message;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      message = pending_.queue.pop();
      wake = !pending_.queue.empty();
      pending_.woken = wake;
    }
    if (wake) {
      post_event(*events_, Outgoing{});
    }
    return message;
  }

 private:
  struct Pending {
    OutboxQueue queue;
    bool woken = false;  // an Outgoing waits in the channel
  };
  std::shared_ptr<EventChannel> events_;
  std::mutex mutex_;
  Pending pending_;
};

// One open connection. Its members are used on the io thread only, by the event loop, the reader
// and the watchdog.
struct Connection {
  Connection(asio::any_io_executor ex, asio::ssl::context context)
      : tls(std::move(context)),
        ws(ex, tls),
        events(std::make_shared<EventChannel>(ex, 0)),
        outbox(std::make_shared<ChannelOutbox>(events)),
        watchdog(ex) {}

  // Drops the socket without a closing handshake; the reader, a write under way and the watchdog
  // then end.
  void end() {
    events->close();
    watchdog.cancel();
    error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
  }

  asio::ssl::context tls;
  websocket::stream<asio::ssl::stream<beast::tcp_stream>> ws;
  std::shared_ptr<EventChannel> events;
  std::shared_ptr<ChannelOutbox> outbox;
  asio::steady_timer watchdog;
  // When the peer last sent anything (a message, a ping or a pong), when this side last pinged,
  // and since when a write has been waiting.
  SteadyClock::time_point heard = SteadyClock::now();
  SteadyClock::time_point pinged{};
  std::optional<SteadyClock::time_point> writing_since;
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

// getaddrinfo cannot be interrupted, and Asio's resolver joins its lookup thread when the
// io_context goes, so a name server that never answers would hold up the process's exit. Each
// lookup runs on a thread of its own that nobody waits for; the task looks for the answer until
// the deadline. Nothing when the lookup fails or is late. An address literal needs no lookup.
asio::awaitable<Endpoints> look_up(const Target& target, SteadyClock::time_point deadline) {
  error_code not_literal;
  const auto literal = asio::ip::make_address(target.host, not_literal);
  if (!not_literal) {
    co_return Endpoints{{literal, target.port_number}};
  }
  auto answer = std::make_shared<std::promise<Endpoints>>();
  std::future<Endpoints> found = answer->get_future();
  std::thread([answer, host = target.host, port = target.port] {
    asio::io_context own;
    asio::ip::tcp::resolver resolver(own);
    error_code failed;
    const auto results = resolver.resolve(host, port, failed);
    answer->set_value(Endpoints(results.begin(), results.end()));
  }).detach();
  asio::steady_timer poll(co_await asio::this_coro::executor);
  while (found.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (SteadyClock::now() >= deadline) {
      co_return Endpoints();
    }
    co_await sleep_for(poll, kLookupPoll);
  }
  co_return found.get();
}

// Name lookup, TCP, TLS and the plain client handshake, all within the opening's time limit;
// nothing when any of them fails.
asio::awaitable<std::shared_ptr<Connection>> open_connection(const Target& target,
                                                             const Environment& env,
                                                             const LiveOptions& options) {
  const auto deadline = SteadyClock::now() + options.open_timeout;
  const Endpoints endpoints = co_await look_up(target, deadline);
  if (endpoints.empty()) {
    co_return nullptr;
  }
  auto c = std::make_shared<Connection>(co_await asio::this_coro::executor,
                                        client_tls(target.host, env));
  // One deadline for every TCP read and write of the opening that follows.
  auto& tcp = beast::get_lowest_layer(c->ws);
  tcp.expires_at(deadline);
  auto [connect_error, endpoint] = co_await tcp.async_connect(endpoints, kTry);
  if (connect_error || !expect_peer_name(c->ws.next_layer().native_handle(), target.host)) {
    co_return nullptr;
  }
  auto [tls_error] =
      co_await c->ws.next_layer().async_handshake(asio::ssl::stream_base::client, kTry);
  if (tls_error) {
    co_return nullptr;
  }
  // Once open, the connection keeps its own watch (see watch); Beast's timer only bounds the
  // closing handshake that a close frame from the peer starts.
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
  tcp.expires_never();
  c->ws.text(true);
  c->heard = SteadyClock::now();
  c->ws.control_callback([raw = c.get()](websocket::frame_type, beast::string_view) {
    raw->heard = SteadyClock::now();
  });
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
    c->heard = SteadyClock::now();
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

// Gives the connection up once the peer has sent nothing, or one write has waited, for the
// limit: a half-open socket, or a peer that stopped reading, fails neither reads nor writes by
// itself. Pongs count as the peer's traffic.
asio::awaitable<void> watch(std::shared_ptr<Connection> c, SteadyClock::duration limit) {
  while (c->events->is_open()) {
    auto due = c->heard + limit;
    if (c->writing_since) {
      due = std::min(due, *c->writing_since + limit);
    }
    if (SteadyClock::now() >= due) {
      c->end();
      co_return;
    }
    // Woken early only by end(); a later deadline is found when this one passes.
    c->watchdog.expires_at(due);
    co_await c->watchdog.async_wait(kTry);
  }
}

// A task of the connection that throws takes the connection down with it.
auto end_on_throw(std::shared_ptr<Connection> c) {
  return [c = std::move(c)](const std::exception_ptr& error) {
    if (error) {
      c->end();
    }
  };
}

asio::awaitable<bool> write_text(Connection& c, const Json& message) {
  const std::string text = compact(message);
  c.writing_since = SteadyClock::now();
  auto [write_error, size] = co_await c.ws.async_write(asio::buffer(text), kTry);
  c.writing_since.reset();
  co_return !write_error;
}

asio::awaitable<bool> ping(Connection& c) {
  c.pinged = SteadyClock::now();
  c.writing_since = c.pinged;
  auto [ping_error] = co_await c.ws.async_ping({}, kTry);
  c.writing_since.reset();
  co_return !ping_error;
}

// The quiet check comes a quiet period after the pass began. It comes earlier when the peer has
// been silent for one and a half quiet periods with no ping sent since: a client that only sends
// learns from the pong alone that its peer still listens.
SteadyClock::time_point quiet_check_due(const Connection& c, SteadyClock::duration quiet_period) {
  auto due = SteadyClock::now() + quiet_period;
  if (c.pinged < c.heard) {
    due = std::min(due, c.heard + quiet_period * 3 / 2);
  }
  return due;
}

// One pass per event until the connection is to end.
asio::awaitable<void> run_events(Host& host, Connection& c, const std::string& token,
                                 std::chrono::milliseconds quiet_period) {
  asio::steady_timer quiet(co_await asio::this_coro::executor);
  for (std::uint64_t pass = 1;; ++pass) {
    // The timer reports through the channel too; a report from an earlier pass is stale.
    quiet.expires_at(quiet_check_due(c, quiet_period));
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
        dispatch_live_message(host, *message, token);
      }
    } else if (std::holds_alternative<Ended>(event)) {
      co_return;
    } else if (std::holds_alternative<Outgoing>(event)) {
      const std::optional<Json> message = c.outbox->take();
      if (!message) {
        continue;
      }
      if (text_field(*message, {"type"}) == "__reconnect") {
        co_return;
      }
      if (!co_await write_text(c, *message)) {
        co_return;
      }
    } else {
      if (current_session_token(*host.state) != token) {
        co_return;
      }
      if (!co_await ping(c)) {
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

// While a connection runs, its outbox is reachable through the shared state; however the run
// ends, a throw included, the outbox is emptied and the socket dropped.
class Running {
 public:
  Running(AppState& state, std::shared_ptr<Connection> c) : state_(state), c_(std::move(c)) {
    set_outbox(state_, c_->outbox);
  }
  ~Running() {
    set_outbox(state_, nullptr);
    c_->end();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  AppState& state_;
  std::shared_ptr<Connection> c_;
};

// One round of the connection's life, from reading the token to the end of the connection;
// returns the wait before the next round.
asio::awaitable<std::chrono::milliseconds> run_once(Host& host, const std::optional<Target>& target,
                                                    const LiveOptions& options) {
  const std::string token = current_session_token(*host.state);
  if (token.empty()) {
    co_return options.no_token_wait;
  }
  std::shared_ptr<Connection> c;
  if (target) {
    c = co_await open_connection(*target, host.env, options);
  }
  if (!c) {
    co_return options.failed_open_wait;
  }

  const Running running(*host.state, c);
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, read_frames(c), end_on_throw(c));
  asio::co_spawn(ex, watch(c, 2 * options.quiet_period), end_on_throw(c));
  // Anything queued meanwhile waits in the outbox, so "auth" is the first frame.
  const Json auth = auth_message(token);
  (void)co_await write_text(*c, auth);
  co_await run_events(host, *c, token, options.quiet_period);
  co_return options.ended_wait;
}

asio::awaitable<void> live_task(Host& host, LiveOptions options) {
  asio::steady_timer wait(co_await asio::this_coro::executor);
  const auto target = parse_target(options.url);
  while (true) {
    auto pause = options.ended_wait;
    try {
      pause = co_await run_once(host, target, options);
    } catch (...) {
      // A handler or a port threw. The connection, if one was open, has been dropped on the way
      // out; the task carries on as after any ended connection, silently like every background
      // failure.
    }
    co_await sleep_for(wait, pause);
  }
}

}  // namespace

void start_live_connection(asio::io_context& io, Host& host, LiveOptions options) {
  // Each round catches its own throws, so the task itself never ends.
  asio::co_spawn(io, live_task(host, std::move(options)), asio::detached);
}

}  // namespace qor
