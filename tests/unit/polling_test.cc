// The polling task against a scripted API: the reads each cycle makes, what it announces and the
// title each cycle leaves.
#include "core/live/polling.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <map>
#include <stdexcept>

#include "core/context/window_labels.h"
#include "core/live/announcements.h"
#include "core/service/service.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

namespace asio = boost::asio;

const std::string kConversations(service::kConversationsPath);
const std::string kNews(service::kNewsPostsPath);
const std::string kMailboxes(service::kMailboxesPath);

// One cycle's answers by path; a path without one fails, as a refused or broken read does.
using Answers = std::map<std::string, Json>;

struct Scenario {
  const char* name;
  int mailbox_every;
  std::vector<Answers> cycles;
  // The activity lock is poisoned as this cycle starts.
  std::optional<std::size_t> poison_at;
  std::vector<std::vector<std::string>> reads;
  // The titles of the toasts, oldest first.
  std::vector<std::string> announced;
  // The main window's title after each cycle.
  std::vector<std::string> titles;
};

// Serves the scripted cycles (a cycle starts with its conversations read) and records the reads.
// Before each read the UI thread's queue is run, as the real one runs meanwhile, so each cycle's
// title is in place when the next one starts. Past the last cycle the script stops the
// io_context and never answers.
struct ScriptedApi {
  asio::io_context& io;
  testing::FakeHost& fake;
  const Scenario& scenario;
  std::vector<std::vector<std::string>> reads;
  std::vector<std::string> titles;

  void record_title() { titles.push_back(fake.shell.windows.at(std::string(kMainLabel)).title); }
};

asio::awaitable<std::optional<Json>> answer(ScriptedApi& api, std::string path) {
  api.fake.ui.run_all();
  if (path == kConversations) {
    if (!api.reads.empty()) {
      api.record_title();
    }
    if (api.reads.size() == api.scenario.cycles.size()) {
      api.io.stop();
      asio::steady_timer never(api.io, asio::steady_timer::time_point::max());
      co_await never.async_wait(asio::use_awaitable);
    }
    if (api.scenario.poison_at == api.reads.size()) {
      (void)api.fake.host.state->activity.with(
          [](ActivityState&) { throw std::runtime_error("poisoned by the test"); });
    }
    api.reads.emplace_back();
  }
  api.reads.back().push_back(path);
  const Answers& answers = api.scenario.cycles[api.reads.size() - 1];
  const auto it = answers.find(path);
  co_return it == answers.end() ? std::nullopt : std::optional<Json>(it->second);
}

std::vector<std::string> toast_titles(const testing::FakeShell& shell) {
  std::vector<std::string> titles;
  for (const auto& [label, window] : shell.windows) {
    if (label.starts_with("toast-")) {
      const std::string& script = window.spec.init_script.value();
      const auto start = script.find('=') + 1;
      const Json payload = Json::parse(script.substr(start, script.size() - start - 1));
      titles.push_back(payload.at("title").get<std::string>());
    }
  }
  return titles;
}

std::vector<std::string> cycle(bool mailboxes, std::vector<std::string> more = {}) {
  std::vector<std::string> reads{kConversations, kNews};
  if (mailboxes) {
    reads.push_back(kMailboxes);
  }
  reads.insert(reads.end(), more.begin(), more.end());
  return reads;
}

Json mailboxes(std::initializer_list<std::pair<const char*, int>> next) {
  Json list = Json::array();
  for (const auto& [id, uid_next] : next) {
    list.push_back({{"id", id}, {"uid_next", uid_next}, {"unread", 1}});
  }
  return {{"mailboxes", list}};
}

Json newest(Json message) { return {{"messages", Json::array({std::move(message)})}}; }

TEST(PollingTest, CyclesReadAnnounceAndTitleAsScripted) {
  const std::string none = "QOR CLUB";
  const std::string one_message = "QOR CLUB — 1 новых (почта 0, сообщения 1, новости 0)";
  const Json conversation = {{"id", 1}, {"members", {{{"username", "Анна"}}}}};
  auto with_unread = [&](int unread) {
    Json c = conversation;
    c["unread"] = unread;
    return Json::array({c});
  };

  const Scenario scenarios[] = {
      {.name = "mailboxes on cycles 0, 4 and 8; a failed read skips only its own step",
       .mailbox_every = 4,
       .cycles = {{{kMailboxes, mailboxes({{"main", 5}})}},
                  {},
                  {},
                  {},
                  {{kMailboxes, mailboxes({{"main", 6}})},
                   {newest_mail_path("main"), newest({{"uid", 5}, {"subject", "Счёт"}})},
                   {mail_detail_path("main", "5"), {{"message", {{"subject", "Счёт из письма"}}}}}},
                  {},
                  {},
                  {},
                  {}},
       .reads = {cycle(true), cycle(false), cycle(false), cycle(false),
                 cycle(true, {newest_mail_path("main"), mail_detail_path("main", "5")}),
                 cycle(false), cycle(false), cycle(false), cycle(true)},
       .announced = {"Счёт из письма"},
       .titles = {"QOR CLUB — 1 новых (почта 1, сообщения 0, новости 0)",
                  "QOR CLUB — 1 новых (почта 1, сообщения 0, новости 0)",
                  "QOR CLUB — 1 новых (почта 1, сообщения 0, новости 0)",
                  "QOR CLUB — 1 новых (почта 1, сообщения 0, новости 0)",
                  "QOR CLUB — 2 новых (почта 2, сообщения 0, новости 0)",
                  "QOR CLUB — 2 новых (почта 2, сообщения 0, новости 0)",
                  "QOR CLUB — 2 новых (почта 2, сообщения 0, новости 0)",
                  "QOR CLUB — 2 новых (почта 2, сообщения 0, новости 0)",
                  "QOR CLUB — 2 новых (почта 2, сообщения 0, новости 0)"}},
      {.name = "the first cycle announces nothing but sets the title; the second announces",
       .mailbox_every = 4,
       .cycles = {{{kConversations, with_unread(2)},
                   {kNews, Json::array({{{"id", 5}, {"title", "Открытие"}}})},
                   {kMailboxes, mailboxes({{"main", 3}})}},
                  {{kConversations, with_unread(3)},
                   {kNews, Json::array({{{"id", 6}, {"title", "Турнир"}},
                                        {{"id", 5}, {"title", "Открытие"}}})}}},
       .reads = {cycle(true), cycle(false)},
       .announced = {"Анна", "Турнир"},
       .titles = {"QOR CLUB — 3 новых (почта 1, сообщения 2, новости 0)",
                  "QOR CLUB — 6 новых (почта 1, сообщения 4, новости 1)"}},
      {.name = "a newest mail with uid 0 or none, or no newest mail, is skipped",
       .mailbox_every = 1,
       .cycles = {{{kMailboxes, mailboxes({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}})}},
                  {{kMailboxes, mailboxes({{"a", 2}, {"b", 2}, {"c", 2}, {"d", 2}, {"e", 2}})},
                   {newest_mail_path("a"), newest({{"uid", 0}, {"subject", "Ноль"}})},
                   {newest_mail_path("b"), newest({{"subject", "Без номера"}})},
                   {newest_mail_path("d"), newest({{"uid", 7}, {"subject", "Счёт"}})}}},
       .reads = {cycle(true),
                 // Four changed mailboxes at most are looked at; c's listing fails, d's mail too.
                 cycle(true, {newest_mail_path("a"), newest_mail_path("b"), newest_mail_path("c"),
                              newest_mail_path("d"), mail_detail_path("d", "7")})},
       .announced = {"Счёт"},
       .titles = {"QOR CLUB — 5 новых (почта 5, сообщения 0, новости 0)",
                  "QOR CLUB — 6 новых (почта 6, сообщения 0, новости 0)"}},
      {.name = "a poisoned lock ends the cycle where it is found; the task goes on",
       .mailbox_every = 1,
       .cycles = {{{kConversations, with_unread(1)}},
                  {{kConversations, with_unread(2)}, {kNews, Json::array()}},
                  {{kNews, Json::array()}},
                  {}},
       .poison_at = 1,
       .reads = {cycle(true), {kConversations}, {kConversations, kNews}, cycle(true)},
       .titles = {one_message, one_message, one_message, one_message}},
  };

  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    testing::FakeHost fake;
    fake.host.state = std::make_shared<AppState>("/nonexistent", "token", DesktopSettings{});
    ASSERT_TRUE(fake.shell.create_window(WindowSpec{.label = std::string(kMainLabel)}));
    fake.shell.windows.at(std::string(kMainLabel)).title = none;

    asio::io_context io;
    ScriptedApi api{io, fake, s};
    const PollOptions options{.cycle_wait = std::chrono::milliseconds(0),
                              .mailbox_every = s.mailbox_every};
    asio::co_spawn(
        io,
        run_polling(
            fake.host, [&api](std::string path) { return answer(api, std::move(path)); }, options),
        asio::detached);
    io.run();

    EXPECT_EQ(api.reads, s.reads);
    EXPECT_EQ(toast_titles(fake.shell), s.announced);
    EXPECT_EQ(api.titles, s.titles);
  }
}

}  // namespace
}  // namespace qor
