/*
 * Checks the merge functions that fold polled or pushed activity lists into an ActivityState. Each
 * test threads one state through calls in sequence, so every expectation depends on what the calls
 * before it left behind. Conversations and news announce nothing until primed is set; before that
 * they only remember counts and the highest id. Mailboxes announce only boxes already known from
 * an earlier answer, whether or not the state is primed. Live mailbox events adjust per-box
 * cursors and the unread sum without announcing anything.
 */
#include "core/live/activity_merge.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

// Reduces the returned items to their numeric "id" values, so a whole answer compares against one
// vector.
std::vector<std::int64_t> ids(const std::vector<Json>& items) {
  std::vector<std::int64_t> out;
  for (const auto& i : items) {
    out.push_back(i["id"].get<std::int64_t>());
  }
  return out;
}

TEST(ActivityMergeTest, ConversationsAnnounceGrownCountsOncePrimed) {
  ActivityState a;
  // The first look only remembers.
  EXPECT_TRUE(
      merge_conversations(a, Json::parse(R"([{"id":1,"unread":2},{"id":2,"unread":3}])")).empty());
  EXPECT_EQ(a.unread_messages, 5u);
  // From here on, growth is announced. The cases below run in order against this same state, so
  // each is compared with the counts the previous case left.
  a.primed = true;
  struct Case {
    const char* list;
    std::vector<std::int64_t> announced;
    std::uint64_t unread;
  };
  // Trace: id 1 grows 2→3, giving {1} and 3+3 = 6. Id 2 drops to 0, giving nothing and 3. Id 2
  // rises 0→1, giving {2} and 4. In the fifth case, the string count "2" is read as 2 and grows
  // past what id 1 last held. An empty list announces nothing and resets the sum to 0.
  const Case cases[] = {
      {R"([{"id":1,"unread":3},{"id":2,"unread":3}])", {1}, 6},
      {R"([{"id":1,"unread":3},{"id":2,"unread":0}])", {}, 3},
      {R"([{"id":1,"unread":3},{"id":2,"unread":1}])", {2}, 4},
      // A new conversation counts from 0; a negative count is 0; missing ids do not count.
      {R"([{"id":9,"unread":1},{"id":"1","unread":-4}])", {9}, 1},
      {R"([{"id":1,"unread":"2"}])", {1}, 2},
      {R"([])", {}, 0},
  };
  // SCOPED_TRACE names the list, because a failing case can only be understood together with the
  // cases before it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(ids(merge_conversations(a, Json::parse(c.list))), c.announced);
    EXPECT_EQ(a.unread_messages, c.unread);
  }
}

TEST(ActivityMergeTest, OnlyTheFirstFourAreAnnouncedButAllAreCounted) {
  ActivityState a;
  a.primed = true;
  Json list = Json::array();
  for (int id = 1; id <= 6; ++id) {
    list.push_back({{"id", id}, {"unread", 1}});
  }
  // All six conversations grow by 1, but the returned list stops at the first four in list order.
  // unread_messages still sums all six.
  EXPECT_EQ(ids(merge_conversations(a, list)), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(a.unread_messages, 6u);
}

TEST(ActivityMergeTest, NewsAnnouncesPostsAboveTheHighestIdInListOrder) {
  ActivityState a;
  // Unprimed, only the highest id is kept: 10, although it is listed before 3.
  EXPECT_TRUE(merge_news(a, Json::parse(R"([{"id":10},{"id":3}])")).empty());
  EXPECT_EQ(a.news_last_id, 10);
  a.primed = true;
  // Id 10 is not above 10. Ids 12 and 11 both exceed it and come back in list order, not sorted,
  // while the cursor moves to 12.
  EXPECT_EQ(ids(merge_news(a, Json::parse(R"([{"id":10},{"id":12},{"id":11}])"))),
            (std::vector<std::int64_t>{12, 11}));
  EXPECT_EQ(a.news_last_id, 12);
  // Neither an empty list nor an id below 12 announces anything or moves the cursor.
  EXPECT_TRUE(merge_news(a, Json::array()).empty());
  EXPECT_TRUE(merge_news(a, Json::parse(R"([{"id":5}])")).empty());
  EXPECT_EQ(a.news_last_id, 12);
}

TEST(ActivityMergeTest, MailboxesAnnounceKnownBoxesWhoseNextNumberGrew) {
  ActivityState a;
  // Box "a" is unknown, so its uid_next 5 is only remembered.
  EXPECT_TRUE(merge_mailboxes(a, Json::parse(R"([{"id":"a","uid_next":5,"unread":1}])")).empty());
  EXPECT_EQ(a.unread_mail, 1u);
  struct Case {
    const char* list;
    std::vector<std::string> changed;
    std::uint64_t unread;
  };
  // Trace: "a" goes 5→6 and is announced, while "b" is new and silent; the sum is 2+1 = 3. With
  // nothing grown, b's -1 counts as 0, giving 2. "b" moves from 9 to the string "10", giving 4. A
  // box missing from an answer is dropped, and a missing unread counts as 0.
  const Case cases[] = {
      {R"([{"id":"a","uid_next":6,"unread":2},{"id":"b","uid_next":9,"unread":1}])", {"a"}, 3},
      {R"([{"id":"a","uid_next":6,"unread":2},{"id":"b","uid_next":9,"unread":-1}])", {}, 2},
      {R"([{"id":"b","uid_next":"10","unread":4}])", {"b"}, 4},
      // "a" was forgotten by the last answer: it is new again.
      {R"([{"id":"a","uid_next":50}])", {}, 0},
      {R"([{"id":"a","uid_next":49}])", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(merge_mailboxes(a, Json::parse(c.list)), c.changed);
    EXPECT_EQ(a.unread_mail, c.unread);
  }
}

TEST(ActivityMergeTest, LiveMailboxEventsNeverLowerTheNextNumber) {
  ActivityState a;
  // Without uid_next, the cursor starts at 0. unread_mail follows the per-box counts here: 5, then
  // 6 once "a" holds 6 and "b" holds a null count.
  merge_mailbox_event(a, Json::parse(R"({"mailbox_id":"a","unread":5})"));
  EXPECT_EQ(a.mailbox_cursors["a"].uid_next, 0);
  EXPECT_EQ(a.unread_mail, 5u);
  // An event with only uid_next leaves the stored unread of 5 untouched.
  merge_mailbox_event(a, Json::parse(R"({"mailbox_id":"a","uid_next":8})"));
  EXPECT_EQ(a.mailbox_cursors["a"].uid_next, 8);
  EXPECT_EQ(a.mailbox_cursors["a"].unread, 5);
  merge_mailbox_event(a, Json::parse(R"({"mailbox_id":"b","uid_next":3,"unread":null})"));
  // uid_next 2 is below the stored 8 and is ignored, yet the unread of 6 still applies.
  merge_mailbox_event(a, Json::parse(R"({"mailbox_id":"a","uid_next":2,"unread":6})"));
  EXPECT_EQ(a.mailbox_cursors["a"].uid_next, 8);
  EXPECT_EQ(a.unread_mail, 6u);
  // Without mailbox_id, the event changes nothing.
  merge_mailbox_event(a, Json::parse(R"({"uid_next":99,"unread":9})"));
  EXPECT_EQ(a.unread_mail, 6u);

  // The next poll does not see the live mail as new.
  EXPECT_TRUE(merge_mailboxes(a, Json::parse(R"([{"id":"a","uid_next":8,"unread":6}])")).empty());
}

}  // namespace
}  // namespace qor
