// The runtime's edges: a handler that throws does not end the process, and quitting returns
// within moments while a transfer or a name lookup hangs.
#include "core/runtime/asio_runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <cstdio>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/live/api_client.h"
#include "core/live/live_connection.h"
#include "core/state/session_store.h"
#include "core/update/update_client.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "loopback_servers.h"
#include "measure.h"
#include "stalled_lookup.h"
#include "test_certificates.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::eventually;
using testing::HttpsServer;
using testing::seconds_between;
using testing::WssServer;

const std::string kAddress(service::host_name(service::kHost));

// The first handler throws. The second must still run within 5 s on the same io, showing that the
// exception did not stop handlers from being run.
TEST(AsioRuntimeTest, AHandlerThatThrowsDoesNotEndTheRuntime) {
  AsioRuntime runtime;
  boost::asio::post(runtime.io(), [] { throw std::runtime_error("handler failed"); });
  std::promise<void> ran;
  boost::asio::post(runtime.io(), [&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
}

// Quitting as the client does: stop, then destroy. The figure is printed; the bound is loose
// for a busy machine.
double quit(std::unique_ptr<AsioRuntime>& runtime) {
  const auto quitting = Clock::now();
  // Destroying the runtime is the quit. The figure returned is the time from just before the reset
  // to just after it.
  runtime.reset();
  return seconds_between(quitting, Clock::now());
}

class QuitTest : public ::testing::Test {
 protected:
  QuitTest() {
    fake_.env.vars["QOR_DEV_CA_FILE"] = certificates_.ca().string();
    fake_.host.state = std::make_shared<AppState>(data_.path(), "", DesktopSettings{});
    // The saved token lets the read actually leave. Without it, nothing would reach the stalled
    // servers.
    EXPECT_TRUE(save_session(*fake_.host.state, "tok"));
  }

  testing::TempDir data_;
  testing::TestCertificates certificates_;
  testing::FakeHost fake_;
};

TEST_F(QuitTest, ReturnsAtOnceWhileAnApiReadHangs) {
  WssServer silent(certificates_, kAddress);
  silent.set_mode(WssServer::Mode::Silent);
  HttpsServer mute(certificates_, kAddress);
  mute.answer_with([](const HttpsServer::Request&) { return HttpsServer::Answer{.delay = 1h}; });
  HttpsServer stalling(certificates_, kAddress);
  stalling.answer_with([](const HttpsServer::Request&) {
    return HttpsServer::Answer{.body = R"({"conversations":[)", .stall_body = true};
  });
  // The counter's value before the test. The lookup case counts as stuck once the counter rises
  // above it.
  const int lookups = testing::stalled_lookups();

  struct Case {
    const char* name;
    std::string base_url;
    std::function<bool()> stuck;
  };
  const auto on = [](auto port) {
    return "https://" + kAddress + ":" + std::to_string(port) + "/";
  };
  // Four places a read can hang: the TLS handshake, the request, the body and the name lookup.
  // Each stuck predicate turns true once the server or the lookup has seen the attempt.
  const Case cases[] = {
      {"TLS never answered", on(silent.port()), [&] { return !silent.attempts().empty(); }},
      {"request never answered", on(mute.port()), [&] { return !mute.requests().empty(); }},
      {"body stalls", on(stalling.port()), [&] { return !stalling.requests().empty(); }},
      {"name lookup never answered", "https://" + std::string(testing::kStalledHost) + "/",
       [&] { return testing::stalled_lookups() > lookups; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh runtime for each case, since quitting destroys it.
    auto runtime = std::make_unique<AsioRuntime>();
    const ApiClient client{.blocking = runtime->blocking(),
                           .stopping = runtime->stopping(),
                           .env = fake_.env,
                           .base_url = c.base_url};
    boost::asio::co_spawn(runtime->io(), api_get_json(client, *fake_.host.state, "api/x"),
                          boost::asio::detached);
    ASSERT_TRUE(eventually(c.stuck));
    // The extra 300 ms lets the read settle into its wait before quitting.
    std::this_thread::sleep_for(300ms);
    const double took = quit(runtime);
    std::printf("%s: quit took %.3f s\n", c.name, took);
    // The mute server's answer is delayed by an hour, so passing under 3 s shows the quit did not
    // wait for it.
    EXPECT_LT(took, 3.0);
  }
}

TEST_F(QuitTest, ReturnsAtOnceWhileAnUpdateCheckLooksUpItsHost) {
  const int lookups = testing::stalled_lookups();
  auto runtime = std::make_unique<AsioRuntime>();
  // manifest_address ignores its argument and always points at the host whose lookup never
  // answers.
  const UpdateClient client{
      .blocking = runtime->blocking(),
      .env = fake_.env,
      .manifest_address =
          [](std::uint64_t) { return "https://" + std::string(testing::kStalledHost) + "/m"; },
      .stopping = &runtime->stopping()};
  boost::asio::co_spawn(runtime->io(), run_update_check(client, fake_.host), boost::asio::detached);
  ASSERT_TRUE(eventually([&] { return testing::stalled_lookups() > lookups; }));
  std::this_thread::sleep_for(300ms);
  const double took = quit(runtime);
  std::printf("quit while an update check looks up its host took %.3f s\n", took);
  EXPECT_LT(took, 3.0);
}

TEST_F(QuitTest, ReturnsAtOnceWhileTheLiveConnectionLooksUpItsHost) {
  const int lookups = testing::stalled_lookups();
  auto runtime = std::make_unique<AsioRuntime>();
  LiveOptions options;
  options.url = "wss://" + std::string(testing::kStalledHost) + "/ws";
  options.open_timeout = 500ms;
  options.failed_open_wait = 200ms;
  // The short open timeout makes each opening give up its lookup after 500 ms and retry 200 ms
  // later.
  start_live_connection(runtime->io(), fake_.host, options);
  // A lookup past the opening's time limit is given up, and the next opening tries again.
  ASSERT_TRUE(eventually([&] { return testing::stalled_lookups() >= lookups + 2; }));
  const double took = quit(runtime);
  std::printf("quit while looking up the live host took %.3f s\n", took);
  EXPECT_LT(took, 3.0);
}

}  // namespace
}  // namespace qor
