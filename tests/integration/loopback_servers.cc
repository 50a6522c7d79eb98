/*
 * Implements the loopback TLS servers. Each owns an io_context run on one thread, where an accept
 * loop coroutine spawns one coroutine per TCP connection. The test's thread acts on a server in
 * one of two ways: it takes the shared mutex to read or change the recorded data, mode or answer,
 * or it hands a coroutine to the io thread with run() and blocks until that coroutine ends, so
 * sockets and sessions are only touched on the io thread. A WebSocket session is owned by its
 * serving coroutine, and the server holds only weak pointers to it.
 */
#include "loopback_servers.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <mutex>
#include <thread>

namespace qor::testing {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Every await with this token yields its error code in a tuple instead of throwing, so a failed
// accept, handshake, read or write ends only the coroutine that met it.
constexpr auto kTry = asio::as_tuple(asio::use_awaitable);

using TlsStream = asio::ssl::stream<beast::tcp_stream>;

// The io thread and the TLS context shared by both servers.
struct ServerBase {
  // Binding port 0 lets the system pick a free loopback port; the acceptor is open, bound and
  // listening once construction ends.
  ServerBase(const TestCertificates& certificates, const std::string& address)
      : acceptor(io, tcp::endpoint(asio::ip::make_address(address), 0)) {
    tls.use_certificate_chain_file(certificates.certificate().string());
    tls.use_private_key_file(certificates.key().string(), asio::ssl::context::pem);
  }
  void start() {
    // io.run() returns only after stop(), since the work guard keeps it from running out of work.
    thread = std::thread([this] { io.run(); });
  }
  void stop() {
    // Stopping first makes run() return even while coroutines are held in hold(), so join does not
    // wait for them.
    io.stop();
    thread.join();
  }
  // Runs the coroutine on the io thread and waits for it.
  template <typename F>
  void run(F f) {
    // The future blocks the calling thread until the coroutine ends, and rethrows what the
    // coroutine threw. Called from the io thread itself it would wait for ever. Because it waits,
    // the lambdas handed in may capture the caller's locals by reference.
    asio::co_spawn(io, f(), asio::use_future).get();
  }

  asio::io_context io;
  // Runs on while nothing listens (WssServer::kill).
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor;
  std::thread thread;
  // Guards what both threads touch: the recorded data and the mode or the answer function.
  mutable std::mutex mutex;
};

template <typename Fields>
Headers lower_case_headers(const Fields& fields) {
  Headers headers;
  for (const auto& field : fields) {
    // Lower-cased so lookups don't depend on the client's spelling, e.g. Sec-WebSocket-Key becomes
    // sec-websocket-key.
    std::string name(field.name_string());
    for (char& c : name) {
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A repeated name keeps only its last value.
    headers[name] = std::string(field.value());
  }
  return headers;
}

// Keeps a coroutine suspended until the server stops.
asio::awaitable<void> hold(asio::io_context& io) {
  // An hour outlasts any test, so in practice the coroutine, and whatever its caller owns, stays
  // suspended until the io context stops.
  asio::steady_timer timer(io, std::chrono::hours(1));
  co_await timer.async_wait(kTry);
}

}  // namespace

struct WssServer::Impl : ServerBase {
  struct Session {
    Session(tcp::socket socket, asio::ssl::context& tls) : ws(std::move(socket), tls) {}
    tcp::socket& socket() { return beast::get_lowest_layer(ws).socket(); }
    websocket::stream<TlsStream> ws;
  };

  Impl(const TestCertificates& certificates, const std::string& address)
      : ServerBase(certificates, address), endpoint(acceptor.local_endpoint()) {}

  asio::awaitable<void> accept_loop() {
    while (true) {
      // Fails once kill() closes the acceptor, which ends this loop; revive() starts a new one
      // through listen().
      auto [error, socket] = co_await acceptor.async_accept(kTry);
      if (error) {
        co_return;
      }
      Mode now = Mode::Serve;
      {
        std::lock_guard lock(mutex);
        // Every accepted socket counts as an attempt, whatever the mode, and the mode is read once
        // here for this connection.
        attempts.push_back(Clock::now());
        now = mode;
      }
      // In Refuse mode neither branch takes the socket, so it closes when this iteration ends; in
      // Silent mode it stays open with no TLS handshake.
      if (now == Mode::Silent) {
        asio::co_spawn(io, keep(std::move(socket)), asio::detached);
      } else if (now != Mode::Refuse) {
        asio::co_spawn(io, serve(std::move(socket)), asio::detached);
      }
    }
  }

  asio::awaitable<void> keep(tcp::socket socket) {
    // Moving the socket into the frame keeps it open while hold() suspends.
    const tcp::socket kept = std::move(socket);
    co_await hold(io);
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // Shared ownership lets newest and sessions hold weak pointers: the session dies when this
    // coroutine returns, and lives on while the coroutine is held.
    auto session = std::make_shared<Session>(std::move(socket), tls);
    auto [tls_error] =
        co_await session->ws.next_layer().async_handshake(asio::ssl::stream_base::server, kTry);
    if (tls_error) {
      co_return;
    }
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    // The upgrade request is read here rather than inside async_accept, so its headers and target
    // can be recorded before the WebSocket handshake answers it.
    auto [read_error, size] =
        co_await http::async_read(session->ws.next_layer(), buffer, request, kTry);
    if (read_error) {
      co_return;
    }
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex);
      // Records are only appended, so this index stays valid for the ping callback and the reads
      // below.
      index = records.size();
      records.push_back(Connection{.opened = Clock::now(),
                                   .request = lower_case_headers(request),
                                   .target = std::string(request.target())});
    }
    // Only pings from the client are timed; pongs and close frames pass unrecorded.
    session->ws.control_callback([this, index](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::ping) {
        std::lock_guard lock(mutex);
        records[index].pings.push_back(Clock::now());
      }
    });
    auto [accept_error] = co_await session->ws.async_accept(request, kTry);
    if (!accept_error) {
      // Only a session whose handshake succeeded becomes the target of the send and close methods
      // and of kill().
      newest = session;
      sessions.push_back(session);
      bool deaf = false;
      while (!deaf) {
        beast::flat_buffer message;
        auto [error, length] = co_await session->ws.async_read(message, kTry);
        if (error) {
          break;
        }
        if (session->ws.got_text()) {
          std::lock_guard lock(mutex);
          records[index].texts.push_back(beast::buffers_to_string(message.data()));
          // The mode is read again at each text frame, so setting Deaf after the connection opened
          // silences it at its next text frame; binary frames are neither recorded nor checked.
          deaf = mode == Mode::Deaf;
        }
      }
      if (deaf) {
        // Holding keeps the session and its socket open with no reader, so pings go unanswered and
        // the client's writes fill the socket; such a connection is never marked ended.
        co_await hold(io);
        co_return;
      }
    }
    std::lock_guard lock(mutex);
    // Reached when a read fails, as on a close or a reset, or when the WebSocket handshake fails.
    records[index].ended = true;
  }

  // Io thread only.
  void listen() {
    // Reopens on the endpoint saved at construction, so the client's URL stays valid;
    // reuse_address lets the bind succeed while killed connections may still hold the port in
    // TIME_WAIT.
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    asio::co_spawn(io, accept_loop(), asio::detached);
  }

  const tcp::endpoint endpoint;
  Mode mode = Mode::Serve;
  std::vector<Clock::time_point> attempts;
  std::vector<Connection> records;
  std::weak_ptr<Session> newest;                 // io thread only
  std::vector<std::weak_ptr<Session>> sessions;  // io thread only
};

WssServer::WssServer(const TestCertificates& certificates, const std::string& address)
    : impl_(std::make_unique<Impl>(certificates, address)) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->start();
}

// Joins the io thread before Impl's members are destroyed.
WssServer::~WssServer() { impl_->stop(); }

std::uint16_t WssServer::port() const { return impl_->endpoint.port(); }

void WssServer::set_mode(Mode mode) {
  std::lock_guard lock(impl_->mutex);
  // Takes effect for the next accepted connection and, within serve, at the next text frame.
  impl_->mode = mode;
}

std::vector<Clock::time_point> WssServer::attempts() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->attempts;
}

std::vector<WssServer::Connection> WssServer::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->records;
}

void WssServer::send_text(const std::string& text) {
  impl_->run([&]() -> asio::awaitable<void> {
    // When the newest session has ended nothing is sent, and any write error is dropped by kTry.
    if (auto session = impl_->newest.lock()) {
      // The type applies to the messages written after it; send_binary switches it back to binary.
      session->ws.text(true);
      co_await session->ws.async_write(asio::buffer(text), kTry);
    }
  });
}

void WssServer::send_binary(const std::string& data) {
  impl_->run([&]() -> asio::awaitable<void> {
    if (auto session = impl_->newest.lock()) {
      session->ws.binary(true);
      co_await session->ws.async_write(asio::buffer(data), kTry);
    }
  });
}

void WssServer::close_newest(std::optional<std::uint16_t> code) {
  impl_->run([&]() -> asio::awaitable<void> {
    if (auto session = impl_->newest.lock()) {
      const websocket::close_reason reason =
          code ? websocket::close_reason(*code) : websocket::close_reason();
      co_await session->ws.async_close(reason, kTry);
    }
  });
}

void WssServer::reset_newest() {
  impl_->run([&]() -> asio::awaitable<void> {
    if (auto session = impl_->newest.lock()) {
      boost::system::error_code ignored;
      // A zero linger timeout makes close send a TCP reset instead of a FIN, with no close frame
      // first.
      session->socket().set_option(asio::socket_base::linger(true, 0), ignored);
      session->socket().close(ignored);
    }
    co_return;
  });
}

void WssServer::send_raw(const std::string& bytes) {
  impl_->run([&]() -> asio::awaitable<void> {
    if (auto session = impl_->newest.lock()) {
      // Written on the TLS stream beneath the WebSocket layer, so the bytes arrive encrypted but
      // unframed, exactly as given.
      co_await asio::async_write(session->ws.next_layer(), asio::buffer(bytes), kTry);
    }
  });
}

void WssServer::kill() {
  impl_->run([&]() -> asio::awaitable<void> {
    boost::system::error_code ignored;
    // Closing the acceptor makes the pending accept fail and ends accept_loop; the work guard
    // keeps the io thread running meanwhile.
    impl_->acceptor.close(ignored);
    // Every session still alive is closed, not just the newest, and none gets a close frame.
    for (const auto& weak : impl_->sessions) {
      if (auto session = weak.lock()) {
        session->socket().close(ignored);
      }
    }
    co_return;
  });
}

void WssServer::revive() {
  impl_->run([&]() -> asio::awaitable<void> {
    // Run on the io thread because the acceptor is otherwise only touched there.
    impl_->listen();
    co_return;
  });
}

void WssServer::send_frame_announcing(std::uint64_t length) {
  impl_->run([&]() -> asio::awaitable<void> {
    if (auto session = impl_->newest.lock()) {
      // FIN and text opcode; unmasked (server to client); 64-bit length. The header alone: this
      // write bypasses the WebSocket layer's ordering of writes, so it must be over before the
      // session's reader answers the client's close frame, which it writes on the same stream.
      std::string frame = {'\x81', '\x7F'};
      // Eight length bytes, most significant first; e.g. 8 << 30 = 0x200000000 gives 00 00 00 02
      // 00 00 00 00.
      for (int shift = 56; shift >= 0; shift -= 8) {
        frame += static_cast<char>((length >> shift) & 0xFF);
      }
      co_await asio::async_write(session->ws.next_layer(), asio::buffer(frame), kTry);
    }
  });
}

struct HttpsServer::Impl : ServerBase {
  using ServerBase::ServerBase;

  asio::awaitable<void> accept_loop() {
    while (true) {
      auto [error, socket] = co_await acceptor.async_accept(kTry);
      if (error) {
        co_return;
      }
      // ++accepted numbers connections from 1, as Request::connection does.
      asio::co_spawn(io, serve(std::move(socket), ++accepted), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket, int connection) {
    auto stream = std::make_shared<TlsStream>(std::move(socket), tls);
    auto [tls_error] = co_await stream->async_handshake(asio::ssl::stream_base::server, kTry);
    if (tls_error) {
      co_return;
    }
    beast::flat_buffer buffer;
    // Keeps serving on one connection until a read fails, so a client that reuses its connection
    // shows several requests with the same number.
    while (true) {
      http::request<http::string_body> request;
      auto [read_error, size] = co_await http::async_read(*stream, buffer, request, kTry);
      if (read_error) {
        co_return;
      }
      Request seen{std::string(request.method_string()), std::string(request.target()),
                   lower_case_headers(request), connection};
      std::function<Answer(const Request&)> answer_for;
      {
        std::lock_guard lock(mutex);
        requests.push_back(seen);
        // The answer is copied under the lock and called outside it, so a slow answer never blocks
        // requests() or answer_with() on the test's thread.
        answer_for = answer;
      }
      // Without an answer function, every request gets a 200 with an empty body.
      const Answer a = answer_for ? answer_for(seen) : Answer{};
      if (a.delay.count() > 0) {
        asio::steady_timer timer(io, a.delay);
        co_await timer.async_wait(kTry);
      }
      if (a.stall_body) {
        // The length promises 1024 bytes more than are sent, e.g. a body of {} announces 1026, so
        // the client waits for the rest; the reason phrase is OK whatever the status.
        const std::string start = "HTTP/1.1 " + std::to_string(a.status) +
                                  " OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                  std::to_string(a.body.size() + 1024) + "\r\n\r\n" + a.body;
        co_await asio::async_write(*stream, asio::buffer(start), kTry);
        co_await hold(io);
        co_return;
      }
      http::response<http::string_body> response(static_cast<http::status>(a.status),
                                                 request.version());
      response.set(http::field::content_type, "application/json");
      response.body() = a.body;
      response.prepare_payload();
      auto [write_error, written] = co_await http::async_write(*stream, response, kTry);
      if (write_error) {
        co_return;
      }
    }
  }

  std::function<Answer(const Request&)> answer;
  std::vector<Request> requests;
  // Only the io thread counts.
  int accepted = 0;
};

HttpsServer::HttpsServer(const TestCertificates& certificates, const std::string& address)
    : impl_(std::make_unique<Impl>(certificates, address)) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->start();
}

HttpsServer::~HttpsServer() { impl_->stop(); }

std::uint16_t HttpsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpsServer::answer_with(std::function<Answer(const Request&)> answer) {
  std::lock_guard lock(impl_->mutex);
  // Applies to requests read after this; a request already being answered keeps the old copy.
  impl_->answer = std::move(answer);
}

std::vector<HttpsServer::Request> HttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A last check after the deadline, so a condition that came true during the final sleep still
  // counts, and a zero timeout still checks once.
  return condition();
}

}  // namespace qor::testing
