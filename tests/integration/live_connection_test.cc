/*
 * Runs start_live_connection against a loopback WebSocket-over-TLS server. It checks when the
 * connection opens and retries, what it sends first, how it reacts to session saves and quiet
 * periods, how it handles unusable or oversized frames and auth errors, and which certificates it
 * trusts. The fixture trusts the test CA through QOR_DEV_CA_FILE and gives the FakeHost an
 * AppState carrying device settings. start() builds the wss URL for the server's port, schedules
 * the connection on io_, and only then runs io_ on its own thread. Tests poll the server's records
 * of attempts, connections, texts and pings with eventually, because all of it changes on other
 * threads.
 */
#include "core/live/live_connection.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <thread>

#include "core/context/host.h"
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

// The dev build trusts the test CA for the service host's name, on any port.
const std::string kAddress(service::host_name(service::kHost));

class LiveConnectionTest : public ::testing::Test {
 protected:
  LiveConnectionTest() {
    fake_.env.vars["QOR_DEV_CA_FILE"] = certificates_.ca().string();
    fake_.host.state = std::make_shared<AppState>(
        data_.path(), "", DesktopSettings{false, "windows-me", "Windows · TEST"});
  }

  ~LiveConnectionTest() override {
    // Stopping first lets run() return even while the connection still has work queued on io_.
    io_.stop();
    // Guards tests whose thread was never started.
    if (thread_.joinable()) {
      thread_.join();
    }
    // The outbox holds the connection's queue, which must go before the io_context.
    (void)fake_.host.state->live_outbox.with([](auto& outbox) { outbox.reset(); });
  }

  // Short waits unless a test measures the real ones.
  static LiveOptions quick() {
    // Retry waits are cut to a fraction of a second so reconnect tests finish quickly; the quiet
    // period is left at its default.
    LiveOptions o;
    o.no_token_wait = 100ms;
    o.failed_open_wait = 200ms;
    o.ended_wait = 200ms;
    return o;
  }

  void start(LiveOptions options, const std::string& host = kAddress) {
    // The host parameter lets a test dial a name other than the service host on the same server
    // port.
    options.url = "wss://" + host + ":" + std::to_string(server_.port()) + "/ws";
    start_live_connection(io_, fake_.host, std::move(options));
    // The thread starts only after the connection is scheduled, so io_ has work when run() begins.
    thread_ = std::thread([this] { io_.run(); });
  }

  void store(const std::string& token) { ASSERT_TRUE(save_session(*fake_.host.state, token)); }

  std::size_t connections() const { return server_.connections().size(); }
  // False for a connection not yet recorded, so eventually keeps waiting for it rather than
  // failing.
  bool ended(std::size_t index) const {
    const auto all = server_.connections();
    return index < all.size() && all[index].ended;
  }
  std::vector<std::string> texts(std::size_t index) const {
    const auto all = server_.connections();
    return index < all.size() ? all[index].texts : std::vector<std::string>();
  }

  testing::TempDir data_;
  testing::TestCertificates certificates_;
  testing::FakeHost fake_;
  WssServer server_{certificates_, kAddress};
  boost::asio::io_context io_;
  std::thread thread_;
};

constexpr const char* kAuth = R"({"token":"tok","type":"auth"})";

// With no token for 2.5 s nothing is attempted. Once a token is stored, the socket must open
// within 2.5 s, and its first text must be the auth message.
TEST_F(LiveConnectionTest, WaitsForATokenThenOpensWithAPlainHandshakeAndAuthFirst) {
  start({});
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(server_.attempts().empty()) << "no attempt without a token";

  const auto stored = Clock::now();
  store("tok");
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  const auto c = server_.connections().at(0);
  const double delay = seconds_between(stored, c.opened);
  std::printf("opened %.2f s after the token was stored\n", delay);
  EXPECT_LE(delay, 2.5);
  EXPECT_EQ(c.target, "/ws");
  EXPECT_EQ(c.texts.front(), kAuth);
  // Only what RFC 6455 requires: no user agent, origin, cookie or authorization.
  std::vector<std::string> names;
  // The handshake must carry exactly these five header names, compared in the order the record
  // holds them.
  for (const auto& [name, value] : c.request) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"connection", "host", "sec-websocket-key",
                                             "sec-websocket-version", "upgrade"}));
  EXPECT_EQ(c.request.at("host"), kAddress + ":" + std::to_string(server_.port()));
}

// With the default options, refused openings must come 4.9 to 6.5 s apart across the first three
// attempts, and no connection is ever recorded.
TEST_F(LiveConnectionTest, RetriesEveryFiveSecondsWhileOpeningsFail) {
  server_.set_mode(WssServer::Mode::Refuse);
  store("tok");
  start({});
  ASSERT_TRUE(eventually([&] { return server_.attempts().size() >= 3; }, 20s));
  const auto attempts = server_.attempts();
  for (std::size_t i = 1; i < 3; ++i) {
    const double gap = seconds_between(attempts[i - 1], attempts[i]);
    std::printf("attempt %zu came %.2f s after the previous one\n", i + 1, gap);
    EXPECT_GE(gap, 4.9);
    EXPECT_LE(gap, 6.5);
  }
  EXPECT_EQ(connections(), 0U);
}

// After the service closes, the next opening must come 2.9 to 4.0 s later and begin with a fresh
// auth.
TEST_F(LiveConnectionTest, OpensAgainThreeSecondsAfterTheServiceClosesWithAFreshAuth) {
  store("tok");
  start({});
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  const auto closing = Clock::now();
  server_.close_newest();
  ASSERT_TRUE(eventually([&] { return !texts(1).empty(); }));
  const double gap = seconds_between(closing, server_.connections().at(1).opened);
  std::printf("reopened %.2f s after the service closed\n", gap);
  EXPECT_GE(gap, 2.9);
  EXPECT_LE(gap, 4.0);
  EXPECT_EQ(texts(1).front(), kAuth);
}

TEST_F(LiveConnectionTest, EverySessionSaveReconnectsAndSignOutStaysDisconnected) {
  store("tok");
  start(quick());
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));

  // Saving even the same token ends the open connection and opens a new one.
  store("tok");
  ASSERT_TRUE(eventually([&] { return ended(0) && !texts(1).empty(); }));
  store("tok");
  ASSERT_TRUE(eventually([&] { return ended(1) && !texts(2).empty(); }));
  EXPECT_EQ(texts(2).front(), kAuth);
  // Each of the first three connections received only its auth text.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(texts(i).size(), 1U) << "__reconnect is never sent";
  }

  store("new");
  ASSERT_TRUE(eventually([&] { return !texts(3).empty(); }));
  EXPECT_EQ(texts(3).front(), R"({"token":"new","type":"auth"})");

  // A blank token ends the connection and opens nothing. A message sent meanwhile is not delivered
  // later.
  store("  ");
  ASSERT_TRUE(eventually([&] { return ended(3); }));
  send_live(*fake_.host.state, {{"type", "while-disconnected"}});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(connections(), 4U);

  store("tok");
  ASSERT_TRUE(eventually([&] { return !texts(4).empty(); }));
  send_live(*fake_.host.state, {{"type", "connected"}});
  ASSERT_TRUE(eventually([&] { return texts(4).size() == 2; }));
  EXPECT_EQ(texts(4), (std::vector<std::string>{kAuth, R"({"type":"connected"})"}))
      << "what was sent while disconnected is dropped";
}

TEST_F(LiveConnectionTest, ATokenChangedWithoutReconnectIsNoticedAtTheQuietCheck) {
  store("tok");
  LiveOptions options = quick();
  options.quiet_period = 1s;
  start(options);
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  (void)fake_.host.state->session_token.with([](std::string& t) { t = "changed"; });
  const auto changed = Clock::now();
  ASSERT_TRUE(eventually([&] { return !texts(1).empty(); }));
  EXPECT_EQ(texts(1).front(), R"({"token":"changed","type":"auth"})");
  EXPECT_LE(seconds_between(changed, server_.connections().at(1).opened), 2.0);
  EXPECT_TRUE(server_.connections().at(0).pings.empty()) << "no ping once the token differs";
}

TEST_F(LiveConnectionTest, PingsOncePerQuietPeriodAndNeverWhileTrafficFlows) {
  store("tok");
  LiveOptions options = quick();
  options.quiet_period = 1s;
  start(options);
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));

  // With a 1 s quiet period, 3.5 s of silence should bring 2 to 4 pings, each at least 0.9 s after
  // the one before.
  std::this_thread::sleep_for(3500ms);
  const auto quiet = server_.connections().at(0).pings;
  ASSERT_GE(quiet.size(), 2U);
  EXPECT_LE(quiet.size(), 4U);
  for (std::size_t i = 1; i < quiet.size(); ++i) {
    EXPECT_GE(seconds_between(quiet[i - 1], quiet[i]), 0.9);
  }

  // Frames from the service and messages from the client both count as traffic.
  for (int i = 0; i < 8; ++i) {
    if (i % 2 == 0) {
      server_.send_text(R"({"type":"news:ignored"})");
    } else {
      send_live(*fake_.host.state, {{"type", "music:get"}});
    }
    std::this_thread::sleep_for(500ms);
  }
  // Four seconds of traffic every 500 ms adds no ping and opens no new connection.
  EXPECT_EQ(server_.connections().at(0).pings.size(), quiet.size());
  EXPECT_EQ(connections(), 1U);
}

TEST_F(LiveConnectionTest, AClientThatOnlySendsStillHearsFromItsPeerAndKeepsTheConnection) {
  // Its own messages postpone the quiet check, yet only the peer's pongs show it still listens:
  // without them the connection would be given up after twice the quiet period.
  store("tok");
  LiveOptions options = quick();
  options.quiet_period = 1s;
  start(options);
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  for (int i = 0; i < 20; ++i) {
    send_live(*fake_.host.state, {{"type", "music:get"}});
    std::this_thread::sleep_for(250ms);
  }
  // 21 texts: the auth message plus the 20 sends.
  EXPECT_EQ(texts(0).size(), 21U);
  EXPECT_FALSE(ended(0));
  EXPECT_EQ(connections(), 1U);
  const auto pings = server_.connections().at(0).pings;
  EXPECT_GE(pings.size(), 2U);
  for (std::size_t i = 1; i < pings.size(); ++i) {
    // At least 1.4 s between pings, longer than the 1 s quiet period, since the client's own sends
    // keep postponing the check.
    EXPECT_GE(seconds_between(pings[i - 1], pings[i]), 1.4) << "a ping once the peer is quiet";
  }
}

TEST_F(LiveConnectionTest, AuthErrorSignsOutAndTheConnectionStaysClosed) {
  store("tok");
  start(quick());
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  ASSERT_TRUE(std::filesystem::exists(data_.path() / "session.json"));

  // An auth_error frame ends the connection, deletes session.json and clears the in-memory token.
  server_.send_text(R"({"type":"auth_error"})");
  ASSERT_TRUE(eventually([&] { return ended(0); }));
  EXPECT_FALSE(std::filesystem::exists(data_.path() / "session.json"));
  EXPECT_EQ(current_session_token(*fake_.host.state), "");
  std::this_thread::sleep_for(1500ms);
  // Even with 200 ms retry waits, no second attempt is made within 1.5 s, because there is no
  // token left to send.
  EXPECT_EQ(server_.attempts().size(), 1U);
}

TEST_F(LiveConnectionTest, FramesItCannotUseNeverEndTheConnection) {
  store("tok");
  start(quick());
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));
  for (const std::string& frame : std::vector<std::string>{
           "hello", R"({"type":"unknown"})", "[1,2]", "42", R"({"type":7})", R"({"type":"auth_ok")",
           std::string(100, '[') + std::string(100, ']')}) {
    server_.send_text(frame);
  }
  server_.send_binary("\x01\x02");

  // Still the same connection, and it still dispatches: "auth_ok" announces this device.
  server_.send_text(R"({"type":"auth_ok"})");
  // Three texts mean the auth_ok frame was dispatched: auth, then music:hello with this device's
  // settings, then music:get.
  ASSERT_TRUE(eventually([&] { return texts(0).size() == 3; }));
  EXPECT_EQ(texts(0)[1], R"({"canPlay":true,"deviceId":"windows-me","deviceName":"Windows · TEST",)"
                         R"("deviceType":"windows","type":"music:hello"})");
  EXPECT_EQ(texts(0)[2], R"({"type":"music:get"})");
  EXPECT_EQ(connections(), 1U);
  EXPECT_FALSE(ended(0));
}

TEST_F(LiveConnectionTest, AMessageOverTheLimitIsRefusedWithoutBeingRead) {
  store("tok");
  LiveOptions options = quick();
  options.max_message_bytes = 64 * 1024;
  start(options);
  ASSERT_TRUE(eventually([&] { return !texts(0).empty(); }));

  // Just under the limit is a message like any other.
  const std::string padding(options.max_message_bytes - 64, 'x');
  // This message is 29 + 65472 + 2 = 65503 bytes, 33 under the 65536-byte limit.
  server_.send_text(R"({"type":"auth_ok","padding":")" + padding + R"("})");
  ASSERT_TRUE(eventually([&] { return texts(0).size() == 3; }));

  const long before = resident_mib();
  // A frame header announcing 8 GiB (8 << 30 bytes) must end the connection and lead to a new one.
  // Resident memory must grow by less than 64 MiB.
  server_.send_frame_announcing(std::uint64_t{8} << 30);
  ASSERT_TRUE(eventually([&] { return ended(0) && !texts(1).empty(); }));
  EXPECT_LT(resident_mib() - before, 64) << "the announced 8 GiB were never allocated";
}

TEST_F(LiveConnectionTest, TheDevCaIsTrustedForTheServiceHostsAlone) {
  // localhost is named in the test certificate, but it is not a service host.
  store("tok");
  // Dialed as localhost, which the test certificate names but which is not a service host. Every
  // opening must fail, so at least two attempts pass without any connection.
  start(quick(), "localhost");
  ASSERT_TRUE(eventually([&] { return server_.attempts().size() >= 2; }));
  EXPECT_EQ(connections(), 0U);
}

TEST_F(LiveConnectionTest, WithoutTheDevCaTheTestCertificateIsRefused) {
  // Without the dev CA, the same service host and certificate must fail every opening.
  fake_.env.vars.erase("QOR_DEV_CA_FILE");
  store("tok");
  start(quick());
  ASSERT_TRUE(eventually([&] { return server_.attempts().size() >= 2; }));
  EXPECT_EQ(connections(), 0U);
}

}  // namespace
}  // namespace qor
