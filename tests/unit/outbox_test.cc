#include "core/state/live_outbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace qor {
namespace {

Json typed(const std::string& type, int n = 0) { return {{"n", n}, {"type", type}}; }

std::vector<Json> drain(OutboxQueue& queue) {
  std::vector<Json> out;
  while (auto message = queue.pop()) {
    out.push_back(std::move(*message));
  }
  return out;
}

TEST(OutboxQueueTest, KeepsOrderAndFoldsStatesAndStopsAtReconnect) {
  struct Case {
    const char* name;
    std::vector<Json> pushed;
    std::vector<Json> sent;
  };
  const Case cases[] = {
      {"order kept",
       {typed("music:hello"), typed("music:get"), typed("music:command")},
       {typed("music:hello"), typed("music:get"), typed("music:command")}},
      {"the newest state replaces an unsent one, in its own place",
       {typed("music:state", 1), typed("music:command"), typed("music:state", 2)},
       {typed("music:command"), typed("music:state", 2)}},
      {"nothing behind a reconnect",
       {typed("music:get"), typed("__reconnect"), typed("music:command"), typed("music:state")},
       {typed("music:get"), typed("__reconnect")}},
      {"objects without a text type are plain messages",
       {Json::array(), Json{{"type", 7}}, Json::array()},
       {Json::array(), Json{{"type", 7}}, Json::array()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutboxQueue queue;
    for (const auto& message : c.pushed) {
      queue.push(message);
    }
    EXPECT_EQ(drain(queue), c.sent);
  }
}

TEST(OutboxQueueTest, DropsTheOldestBeyondItsLimitButNeverAReconnect) {
  OutboxQueue queue;
  const int over = static_cast<int>(OutboxQueue::kLimit) + 1000;
  for (int n = 0; n < over; ++n) {
    queue.push(typed("music:command", n));
    queue.push(typed("music:state", n));
  }
  EXPECT_EQ(queue.size(), OutboxQueue::kLimit);
  queue.push(typed("__reconnect"));
  EXPECT_EQ(queue.size(), OutboxQueue::kLimit);

  const auto sent = drain(queue);
  ASSERT_EQ(sent.size(), OutboxQueue::kLimit);
  EXPECT_EQ(sent.front(), typed("music:command", over - 254)) << "the newest commands are kept";
  EXPECT_EQ(sent[sent.size() - 2], typed("music:state", over - 1)) << "one state, the newest";
  EXPECT_EQ(sent.back(), typed("__reconnect"));
}

}  // namespace
}  // namespace qor
