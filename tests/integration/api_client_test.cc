/*
 * Drives api_get_json against a loopback HTTPS server that answers as each test scripts it. The
 * tests cover request shape, outcome by status and body, sign-out, the time limit and certificate
 * trust. The fixture points QOR_DEV_CA_FILE at the test CA, builds an ApiClient whose blocking
 * work runs on a two-thread pool, saves the token "tok", and runs io_ on its own thread. get
 * spawns the coroutine there and blocks on its future. Members are declared in dependency order:
 * the server, pool and stopping flag come before the client that refers to them, and io_ and its
 * work guard come before the thread that runs it.
 */
#include "core/live/api_client.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

#include "core/state/session_store.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "loopback_servers.h"
#include "test_certificates.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
using testing::Clock;
using testing::HttpsServer;

// The service host's name, for which the dev CA is honoured; the loopback servers listen under it.
const std::string kAddress(service::host_name(service::kHost));

class ApiClientTest : public ::testing::Test {
 protected:
  ApiClientTest() {
    env_.vars["QOR_DEV_CA_FILE"] = certificates_.ca().string();
    // The base ends in "/". The first test checks that paths with no, one or two leading slashes
    // all reach /api/conversations.
    client_.base_url = "https://" + kAddress + ":" + std::to_string(server_.port()) + "/";
    EXPECT_TRUE(save_session(state_, "tok"));
  }
  // Releasing the guard lets io_.run() return. The io thread and then the pool are joined before
  // members are destroyed in reverse order.
  ~ApiClientTest() override {
    work_.reset();
    thread_.join();
    pool_.join();
  }

  // Blocks the test thread until the coroutine on io_ finishes. An empty optional is the failure
  // result in every case below.
  std::optional<Json> get(const std::string& path) {
    return boost::asio::co_spawn(io_, api_get_json(client_, state_, path), boost::asio::use_future)
        .get();
  }
  void answer(int status, std::string body) {
    // Captures status and body by value, so the handler stays valid after answer returns.
    server_.answer_with([=](const HttpsServer::Request&) {
      return HttpsServer::Answer{.status = status, .body = body};
    });
  }

  testing::TempDir data_;
  testing::TestCertificates certificates_;
  testing::FakeEnvironment env_;
  AppState state_{data_.path(), "", DesktopSettings{}};
  HttpsServer server_{certificates_, kAddress};
  boost::asio::thread_pool pool_{2};
  std::atomic<bool> stopping_{false};
  ApiClient client_{.blocking = pool_, .stopping = stopping_, .env = env_};
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ =
      boost::asio::make_work_guard(io_);
  std::thread thread_{[this] { io_.run(); }};
};

TEST_F(ApiClientTest, SendsTheTokenAndFixedHeadersAndReadsJson) {
  answer(200, R"({"ok":[1,2]})");
  for (const std::string path :
       {"api/conversations", "/api/conversations", "//api/conversations"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(get(path), Json::parse(R"({"ok":[1,2]})"));
  }
  EXPECT_EQ(get("/api/mail/mailboxes/7/messages?folder=inbox&limit=1"),
            Json::parse(R"({"ok":[1,2]})"));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 4U);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].target, "/api/conversations");
  }
  EXPECT_EQ(requests[3].target, "/api/mail/mailboxes/7/messages?folder=inbox&limit=1");
  for (const auto& request : requests) {
    EXPECT_EQ(request.connection, 1) << "later reads reuse the open connection";
  }
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].headers,
            (testing::Headers{{"accept", "application/json"},
                              {"authorization", "Bearer tok"},
                              {"host", kAddress + ":" + std::to_string(server_.port())},
                              {"user-agent", "QOR CLUB/0.2.2"}}));
}

TEST_F(ApiClientTest, NoRequestLeavesWithoutAToken) {
  answer(200, "[]");
  // An empty stored token must stop the read before any connection is made, so the server records
  // nothing.
  ASSERT_TRUE(save_session(state_, ""));
  EXPECT_EQ(get("/api/conversations"), std::nullopt);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(ApiClientTest, OutcomesByStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::optional<Json> result;
    bool signed_out;
  };
  // Only a 200 or 302 with parseable JSON yields a value. 204 with no body, HTML, truncated JSON
  // and 100,000-deep nesting yield nothing. 401 and 403 clear the token, delete session.json and
  // call signed_out once; 404 and 500 leave the session alone.
  const Case cases[] = {
      {200, "[]", Json::array(), false},
      {204, "", std::nullopt, false},
      {200, "<html>", std::nullopt, false},
      {200, R"({"half":)", std::nullopt, false},
      {200, std::string(100000, '[') + std::string(100000, ']'), std::nullopt, false},
      {302, R"({"moved":true})", Json{{"moved", true}}, false},
      {404, R"({"error":"none"})", std::nullopt, false},
      {500, R"({"error":"boom"})", std::nullopt, false},
      {401, R"({"error":"expired"})", std::nullopt, true},
      {403, "", std::nullopt, true},
  };
  std::atomic<int> sign_outs{0};
  client_.signed_out = [&] { ++sign_outs; };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 40));
    // Restores the token each time, because a 401 or 403 case clears it.
    ASSERT_TRUE(save_session(state_, "tok"));
    sign_outs = 0;
    answer(c.status, c.body);
    EXPECT_EQ(get("/api/conversations"), c.result);
    EXPECT_EQ(current_session_token(state_), c.signed_out ? "" : "tok");
    EXPECT_EQ(std::filesystem::exists(data_.path() / "session.json"), !c.signed_out);
    EXPECT_EQ(sign_outs, c.signed_out ? 1 : 0);
  }
}

// A 401 for a request sent with the old token must not sign out a session saved in the meantime.
// "newer" survives in memory and on disk, and signed_out is never called.
TEST_F(ApiClientTest, ALateRefusalLeavesASessionStoredMeanwhile) {
  std::atomic<int> sign_outs{0};
  client_.signed_out = [&] { ++sign_outs; };
  // The user signs in again while the read with the old token is under way.
  server_.answer_with([this](const HttpsServer::Request&) {
    EXPECT_TRUE(save_session(state_, "newer"));
    return HttpsServer::Answer{.status = 401, .body = R"({"error":"expired"})"};
  });
  EXPECT_EQ(get("/api/conversations"), std::nullopt);
  EXPECT_EQ(current_session_token(state_), "newer");
  EXPECT_EQ(load_session(data_.path()), "newer");
  EXPECT_EQ(sign_outs, 0);
  ASSERT_EQ(server_.requests().size(), 1U);
  EXPECT_EQ(server_.requests()[0].headers.at("authorization"), "Bearer tok");
}

// With a 1 s limit and a 4 s delay, the read must give up well before the answer. The 3 s bound
// allows for a slow machine, and timing out must not sign out.
TEST_F(ApiClientTest, GivesUpAtTheTimeLimit) {
  client_.timeout = 1s;
  server_.answer_with([](const HttpsServer::Request&) {
    return HttpsServer::Answer{.status = 200, .body = "[]", .delay = 4s};
  });
  const auto started = Clock::now();
  EXPECT_EQ(get("/api/conversations"), std::nullopt);
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_EQ(current_session_token(state_), "tok");
}

TEST_F(ApiClientTest, RefusesACertificateTheDevCaDoesNotVouchFor) {
  answer(200, "[]");
  struct Case {
    const char* name;
    std::string base;
    bool dev_ca;
  };
  // The cases are built before the loop, so the second one keeps the original base_url even though
  // the first overwrites client_.base_url.
  const Case cases[] = {
      {"not a service host", "https://localhost:" + std::to_string(server_.port()) + "/", true},
      {"no dev CA", client_.base_url, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_.base_url = c.base;
    if (!c.dev_ca) {
      env_.vars.erase("QOR_DEV_CA_FILE");
    }
    EXPECT_EQ(get("/api/conversations"), std::nullopt);
  }
  // Neither case gets as far as sending a request.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace qor
