// TLS servers on loopback for the integration tests: a WebSocket server that records what the
// client does and can be told what to send, and an HTTPS server with scripted answers. Each runs
// on a thread of its own; every method may be called from the test's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_certificates.h"

namespace qor::testing {

using Clock = std::chrono::steady_clock;
using Headers = std::map<std::string, std::string>;  // lower-case names

class WssServer {
 public:
  enum class Mode {
    Serve,
    // Accepts TCP and closes at once: every opening fails.
    Refuse,
    // Accepts TCP and never says a word: a TLS handshake waits for ever.
    Silent,
    // Reads the first text frame, then nothing more: pings go unanswered and the client's writes
    // pile up in the socket. The connection stays open until the client drops it.
    Deaf,
  };
  struct Connection {
    Clock::time_point opened;
    Headers request;
    std::string target;
    std::vector<std::string> texts;
    std::vector<Clock::time_point> pings;
    bool ended = false;
  };

  WssServer(const TestCertificates& certificates, const std::string& address);
  ~WssServer();

  std::uint16_t port() const;
  void set_mode(Mode mode);
  // TCP connections accepted, in both modes.
  std::vector<Clock::time_point> attempts() const;
  // Completed WebSocket handshakes, oldest first.
  std::vector<Connection> connections() const;

  // To the newest connection; they wait for the write to finish.
  void send_text(const std::string& text);
  void send_binary(const std::string& data);
  // A close frame with the code, or with no code at all.
  void close_newest(std::optional<std::uint16_t> code = 1000);
  // Drops the TCP connection with a reset.
  void reset_newest();
  // Bytes written below the WebSocket layer (inside TLS).
  void send_raw(const std::string& bytes);
  // A text frame header announcing `length` bytes, written below the WebSocket layer; none of the
  // bytes follow.
  void send_frame_announcing(std::uint64_t length);
  // As if the server process died: the listening socket and every connection close at once, so
  // openings are refused until revive() listens on the same port again.
  void kill();
  void revive();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class HttpsServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    Headers headers;
    // Which TCP connection it came on: 1 for the first accepted, and so on.
    int connection = 0;
  };
  struct Answer {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // The headers and the body promise more than the body holds, and nothing follows.
    bool stall_body = false;
  };

  HttpsServer(const TestCertificates& certificates, const std::string& address);
  ~HttpsServer();

  std::uint16_t port() const;
  void answer_with(std::function<Answer(const Request&)> answer);
  std::vector<Request> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Polls until the condition holds or the timeout passes; answers the last reading.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace qor::testing
