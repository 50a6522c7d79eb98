// Faults of the service and the network against the live connection. Each runs on a fresh
// connection with the real waits (2, 5 and 3 seconds) and a 1-second quiet period, under the
// real runtime: the client survives, drops the connection, opens again after the waits the fault
// calls for (within 10 %), and its memory stays flat.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <thread>

#include "core/context/host.h"
#include "core/live/live_connection.h"
#include "core/runtime/asio_runtime.h"
#include "core/state/live_outbox.h"
#include "core/state/session_store.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "loopback_servers.h"
#include "measure.h"
#include "test_certificates.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::eventually;
using testing::resident_mib;
using testing::seconds_between;
using testing::WssServer;

const std::string kAddress(service::host_name(service::kHost));

// Drops what is posted; throws while `throws` is set, as a failing platform might.
class SwitchableDispatcher final : public UiDispatcher {
 public:
  std::atomic<bool> throws{false};
  void post(std::function<void()> /*task*/) override {
    if (throws) {
      throw std::runtime_error("cannot post");
    }
  }
};

class LiveFaultTest;

struct Fault {
  const char* name;
  // Does the fault to the open connection.
  std::function<void(LiveFaultTest&)> apply;
  // Seconds from the client's dropping the connection to its next attempt that reaches the server.
  double expected;
  WssServer::Mode mode = WssServer::Mode::Serve;
  // The token the next opening authenticates with.
  std::string token = "tok";
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class LiveFaultTest : public ::testing::TestWithParam<Fault> {
 public:
  LiveFaultTest() {
    fake_.env.vars["QOR_DEV_CA_FILE"] = certificates_.ca().string();
    host_.state = std::make_shared<AppState>(data_.path(), "", DesktopSettings{});
  }

  // As the client quits: the runtime stops before the host and its state go.
  ~LiveFaultTest() override { runtime_.stop(); }

  void start() {
    LiveOptions options;
    options.quiet_period = 1s;
    options.url = "wss://" + kAddress + ":" + std::to_string(server_.port()) + "/ws";
    start_live_connection(runtime_.io(), host_, std::move(options));
  }

  void store(const std::string& token) { ASSERT_TRUE(save_session(*host_.state, token)); }

  std::vector<std::string> texts(std::size_t index) const {
    const auto all = server_.connections();
    return index < all.size() ? all[index].texts : std::vector<std::string>();
  }

  // Whether the client has dropped its first connection: its outbox has gone, just before the
  // wait that follows. The first sighting is kept.
  bool has_dropped() {
    if (!dropped_ && host_.state->live_outbox.with([](const auto& o) { return !o; }).value()) {
      dropped_ = Clock::now();
    }
    return dropped_.has_value();
  }

  // When the client dropped its first connection, looked for closely.
  Clock::time_point dropped() {
    const auto deadline = Clock::now() + 20s;
    while (!has_dropped() && Clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(dropped_) << "the connection was never dropped";
    return dropped_.value_or(Clock::now());
  }

  testing::TempDir data_;
  testing::TestCertificates certificates_;
  testing::FakeHost fake_;
  SwitchableDispatcher ui_;
  // Declared as the client declares them: the runtime before the host that owns the state.
  AsioRuntime runtime_;
  Host host_{fake_.shell,  ui_,           fake_.paths,      fake_.env,       fake_.clock,
             fake_.tray,   fake_.hotkeys, fake_.login_item, fake_.runtime,   fake_.notifier,
             fake_.opener, fake_.schemes, fake_.launcher,   fake_.installer, nullptr};
  WssServer server_{certificates_, kAddress};
  std::optional<Clock::time_point> dropped_;
};

std::function<void(LiveFaultTest&)> closing(std::optional<std::uint16_t> code) {
  return [code](LiveFaultTest& t) { t.server_.close_newest(code); };
}

std::function<void(LiveFaultTest&)> raw(std::string bytes) {
  return [bytes](LiveFaultTest& t) { t.server_.send_raw(bytes); };
}

const Fault kFaults[] = {
    {"close_1002", closing(1002), 3},
    {"close_1011", closing(1011), 3},
    {"close_4000", closing(4000), 3},
    {"close_without_code", closing(std::nullopt), 3},
    {"close_with_reserved_code_1005", raw(std::string("\x88\x02\x03\xED", 4)), 3},
    {"tcp_reset", [](LiveFaultTest& t) { t.server_.reset_newest(); }, 3},
    {"reserved_opcode", raw(std::string("\x83\x00", 2)), 3},
    {"masked_frame_from_the_server", raw(std::string("\x81\x80\x00\x00\x00\x00", 6)), 3},
    {"bytes_that_are_no_frame", raw(std::string(64, '\xFF')), 3},
    {"frame_over_the_size_limit",
     [](LiveFaultTest& t) { t.server_.send_frame_announcing(std::uint64_t{8} << 30); }, 3},
    // The 3 s wait, then refused once and the 5 s wait, until the server listens again.
    {"server_killed",
     [](LiveFaultTest& t) {
       t.server_.kill();
       std::this_thread::sleep_until(t.dropped() + 4s);
       t.server_.revive();
     },
     8},
    // Given up after twice the quiet period without a word from the server; meanwhile the client
    // queues far more than the socket takes.
    {"server_stops_reading_and_answering_pings",
     [](LiveFaultTest& t) {
       const std::string padding(1024, 'x');
       for (int n = 0; n < 100'000; ++n) {
         send_live(*t.host_.state, {{"padding", padding}, {"n", n}, {"type", "music:command"}});
       }
       const double silent = seconds_between(t.server_.connections().at(0).opened, t.dropped());
       std::printf("given up %.2f s after the server's last word\n", silent);
       EXPECT_GE(silent, 1.9);
       EXPECT_LE(silent, 2.5);
     },
     3, WssServer::Mode::Deaf},
    // The server's frames keep the connection heard, but the client's writes stop moving once the
    // socket is full: given up when one has waited twice the quiet period.
    {"server_stops_reading_but_keeps_talking",
     [](LiveFaultTest& t) {
       std::atomic<bool> done{false};
       std::thread talker([&] {
         while (!done) {
           t.server_.send_text(R"({"type":"news:ignored"})");
           std::this_thread::sleep_for(100ms);
         }
       });
       const std::string padding(1024, 'x');
       const auto flooding = Clock::now();
       while (!t.has_dropped() && Clock::now() < flooding + 20s) {
         for (int n = 0; n < 1000; ++n) {
           send_live(*t.host_.state, {{"padding", padding}, {"n", n}, {"type", "music:command"}});
         }
       }
       done = true;
       talker.join();
       std::printf("given up %.2f s after the flood began\n",
                   seconds_between(flooding, t.dropped()));
     },
     3, WssServer::Mode::Deaf},
    // Signed out: the 3 s wait, then token reads every 2 s until one finds the new token.
    {"auth_error",
     [](LiveFaultTest& t) {
       t.server_.send_text(R"({"type":"auth_error"})");
       std::this_thread::sleep_until(t.dropped() + 4s);
       t.store("tok");
     },
     5},
    {"token_swapped_without_reconnect",
     [](LiveFaultTest& t) {
       (void)t.host_.state->session_token.with([](std::string& token) { token = "swapped"; });
     },
     3, WssServer::Mode::Serve, "swapped"},
    {"handler_throws",
     [](LiveFaultTest& t) {
       t.ui_.throws = true;
       t.server_.send_text(R"({"type":"music:snapshot"})");
       t.dropped();
       t.ui_.throws = false;
     },
     3},
};

TEST_P(LiveFaultTest, SurvivesAndOpensAgainAfterItsWaits) {
  const Fault& fault = GetParam();
  server_.set_mode(fault.mode);
  store("tok");
  start();
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  const long before = resident_mib();

  fault.apply(*this);
  const Clock::time_point from = dropped();
  ASSERT_TRUE(eventually([&] { return !texts(1).empty(); }, 20s));
  // The next TCP connection the server accepted: the wait, without the TLS work that follows.
  const double gap = seconds_between(from, server_.attempts().at(1));
  const long grown = resident_mib() - before;
  std::printf(
      "%s: tried again %.2f s after dropping the connection (due %.1f s); "
      "memory grew %ld MiB\n",
      fault.name, gap, fault.expected, grown);
  EXPECT_GE(gap, fault.expected * 0.9);
  EXPECT_LE(gap, fault.expected * 1.1);
  EXPECT_EQ(texts(1).front(), R"({"token":")" + fault.token + R"(","type":"auth"})");
  EXPECT_LT(grown, 32);
}

INSTANTIATE_TEST_SUITE_P(Faults, LiveFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qor
