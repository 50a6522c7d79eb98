/*
 * Checks the builders that turn live events, polled items and mail data into Notification values,
 * and the request paths used to fetch mail. Each Notification carries a key, kind, title, body,
 * icon and target. Expected targets are built with service_link from the same query pairs instead
 * of being spelled out. The tests pin fallback texts for missing or odd fields, truncation
 * lengths, which source wins when several supply a field, and how ids placed in paths are
 * percent-encoded.
 */
#include "core/live/announcements.h"

#include <gtest/gtest.h>

#include "core/live/service_link.h"

namespace qor {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// Expected targets come from service_link itself, so these tests do not depend on its query
// encoding.
std::string link(const QueryPairs& pairs) { return service_link(pairs); }

// Compares one field at a time so a failure names the field. The brace-built expectations rely on
// Notification's members being ordered key, kind, title, body, icon, target.
void expect_same(const Notification& got, const Notification& want) {
  EXPECT_EQ(got.key, want.key);
  EXPECT_EQ(got.kind, want.kind);
  EXPECT_EQ(got.title, want.title);
  EXPECT_EQ(got.body, want.body);
  EXPECT_EQ(got.icon, want.icon);
  EXPECT_EQ(got.target, want.target);
}

TEST(AnnouncementsTest, LiveMessages) {
  const std::string dm4 = link({{"mobile_open", "dm"}, {"conversation", "4"}});
  struct Case {
    const char* event;
    Notification want;
  };
  // The body keeps the content exactly, with spaces and newline. String ids work for both the key
  // and the link. A blank content is replaced by the label for its file_type, and "sticker" falls
  // to the file label. A non-string type gets the generic text. An event with no "message" still
  // builds, using id and conversation 0.
  const Case cases[] = {
      {R"({"message":{"id":9,"conversation_id":4,"username":"Anna","content":"  hi\nthere ",
           "avatar":"/a.png"}})",
       {"message:9", "message", "Anna", "  hi\nthere ", "/a.png", dm4}},
      {R"({"message":{"id":"9","conversation_id":"4","content":" ","file_type":"gif"}})",
       {"message:9", "message", "", "Изображение", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"file_type":"audio"}})",
       {"message:1", "message", "", "Голосовое сообщение", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"file_type":"image"}})",
       {"message:1", "message", "", "Изображение", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"file_type":"video"}})",
       {"message:1", "message", "", "Видео", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"file_type":"sticker"}})",
       {"message:1", "message", "", "Файл", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"file_type":7}})",
       {"message:1", "message", "", "Новое сообщение", "", dm4}},
      // A present avatar_full wins even when null.
      {R"({"message":{"id":1,"conversation_id":4,"avatar_full":null,"avatar":"/a.png"}})",
       {"message:1", "message", "", "Новое сообщение", "", dm4}},
      {R"({"message":{"id":1,"conversation_id":4,"avatar_full":"https://x/f.png","avatar":"/a"}})",
       {"message:1", "message", "", "Новое сообщение", "https://x/f.png", dm4}},
      {R"({"id":5})",
       {"message:0", "message", "", "Новое сообщение", "",
        link({{"mobile_open", "dm"}, {"conversation", "0"}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    expect_same(live_message_notification(parse(c.event)), c.want);
  }
}

TEST(AnnouncementsTest, PolledMessages) {
  const std::string dm4 = link({{"mobile_open", "dm"}, {"conversation", "4"}});
  struct Case {
    const char* conversation;
    Notification want;
  };
  // The key joins the conversation id and last_message_at, with an empty tail when that is absent.
  // Title and icon come from Bob, the first member. Missing or empty members leave them blank.
  const Case cases[] = {
      {R"({"id":4,"last_message_at":"2026-01-01T10:00:00Z","last_message":" yo ",
           "members":[{"username":"Bob","avatar":"/b.png"},{"username":"Me"}]})",
       {"message-poll:4:2026-01-01T10:00:00Z", "message", "Bob", " yo ", "/b.png", dm4}},
      {R"({"id":4,"members":[]})", {"message-poll:4:", "message", "", "", "", dm4}},
      {R"({"id":4})", {"message-poll:4:", "message", "", "", "", dm4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conversation);
    expect_same(polled_message_notification(parse(c.conversation)), c.want);
  }
}

TEST(AnnouncementsTest, NewsPostsLiveAndPolled) {
  // The content is 100 a's, then CR LF, then 198 b's. The live body turns CR and LF into a space
  // each and stops at 180 characters (100 + 2 + 78). The polled body is the raw first 180
  // characters.
  const std::string long_content = std::string(100, 'a') + "\r\n" + std::string(198, 'b');
  const Json live = {{"slug", "news"},
                     {"post", {{"id", 12}, {"title", "Big"}, {"content", long_content}}}};
  const auto news = live_news_notification(live);
  ASSERT_TRUE(news);
  expect_same(*news, {"news:12", "news", "Big", std::string(100, 'a') + "  " + std::string(78, 'b'),
                      "", link({{"mobile_open", "news"}, {"post", "12"}})});

  const Notification polled = polled_news_notification(live["post"]);
  EXPECT_EQ(polled.key, "news-poll:12");
  EXPECT_EQ(polled.body, long_content.substr(0, 180));
  EXPECT_EQ(polled.target, news->target);

  // Only the exact slug "news" yields a live notification; another slug, no slug or other casing
  // yields none.
  for (const char* event : {R"({"slug":"blog","post":{"id":1}})", R"({"post":{"id":1}})",
                            R"({"slug":"News","post":{"id":1}})"}) {
    SCOPED_TRACE(event);
    EXPECT_FALSE(live_news_notification(parse(event)));
  }
}

TEST(AnnouncementsTest, GameEvents) {
  // The key joins the achievement and game names, the icon is the achievement's, and the target
  // links achievements for game "g1".
  const Notification achievement = achievement_notification(parse(
      R"({"achievement":{"name":"First","icon_url":"/ach.png"},"game":{"name":"Doom","id":"g1","icon_url":"/g.png"}})"));
  expect_same(achievement,
              {"achievement:First:Doom", "game", "Достижение разблокировано", "First — Doom",
               "/ach.png", link({{"mobile_open", "achievements"}, {"game", "g1"}})});

  // Without an achievement, its name is empty and the icon falls back to the game's. The numeric
  // game id 7 gives an empty game in the link.
  const Notification without =
      achievement_notification(parse(R"({"game":{"name":"Doom","id":7,"icon_url":"/g.png"}})"));
  expect_same(without, {"achievement::Doom", "game", "Достижение разблокировано", " — Doom",
                        "/g.png", link({{"mobile_open", "achievements"}, {"game", ""}})});

  const Notification save = save_notification(
      parse(R"({"game":{"name":"Doom","id":"g1","icon_url":"/g.png"},"save":{"slot":"A"}})"));
  expect_same(save, {"save:Doom:A", "game", "Сохранение обновлено", "Doom — A", "/g.png",
                     link({{"mobile_open", "saves"}, {"game", "g1"}})});
  // With no game and a numeric slot, both parts of the key are empty but the separators remain.
  EXPECT_EQ(save_notification(parse(R"({"save":{"slot":3}})")).key, "save::");
}

TEST(AnnouncementsTest, Mail) {
  const std::string target = link({{"mobile_open", "mail"}, {"mailbox", "b 1"}, {"uid", "17"}});
  const Json event = parse(R"({"subject":"Event subject","from_name":" Eve ","from":"e@x"})");
  struct Case {
    const char* name;
    const char* detail;
    const char* summary;
    const Json* event;
    const char* title;
    const char* body;
  };
  // Trace: detail subject and sender name win over the summary, and the text's whitespace
  // collapses to "hello world". A blank detail subject falls back to the summary, with a
  // placeholder body when there is no text. A blank name gives way to the trimmed address, under
  // the no-subject title. With no detail, the event's trimmed from_name fills in. A null detail
  // leaves the summary's subject and text.
  const Case cases[] = {
      {"detail wins", R"({"message":{"subject":"S","from":[{"name":"Ann","address":"a@x"}],
        "text":" hello \n world "}})",
       R"({"subject":"Summary"})", nullptr, "S", "Ann: hello world"},
      {"blank subject falls back", R"({"message":{"subject":"   "}})", R"({"subject":"Word"})",
       nullptr, "Word", "Письмо без текстового содержимого"},
      {"address when no name", R"({"message":{"from":[{"name":" ","address":" a@x "}]}})", "{}",
       nullptr, "(без темы)", "От: a@x"},
      {"event fills in", "null", "{}", &event, "Event subject", "От: Eve"},
      {"detail read failed", "null", R"({"subject":"Sum","text":"t"})", nullptr, "Sum", "t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = mail_notification("b 1", "17", parse(c.detail), parse(c.summary), c.event);
    ASSERT_TRUE(n);
    expect_same(*n, {"mail:b 1:17", "mail", c.title, c.body, "", target});
  }

  const Json no_from_name = parse(R"({"from":" f@x "})");
  // Without from_name, the event's trimmed from address is used.
  EXPECT_EQ(mail_notification("b", "1", Json(), Json::object(), &no_from_name)->body, "От: f@x");
  // A 130-character subject keeps 120 characters plus an ellipsis.
  const std::string subject(130, 's');
  EXPECT_EQ(mail_notification("b", "1", Json{{"message", {{"subject", subject}}}}, Json(), nullptr)
                ->title,
            std::string(120, 's') + "…");
  // An empty mailbox, an empty uid or uid "0" yields no notification.
  for (const auto& [mailbox, uid] : {std::pair{"", "1"}, {"b", ""}, {"b", "0"}}) {
    EXPECT_FALSE(mail_notification(mailbox, uid, Json(), Json(), nullptr));
  }
}

TEST(AnnouncementsTest, ServiceIdsStayOneSegmentOfTheirPath) {
  struct Case {
    const char* mailbox;
    const char* uid;
    const char* newest;
    const char* detail;
  };
  // Each id is encoded as exactly one path segment. Dots, slashes, '?', '#', '=', '%' and spaces
  // are escaped, so ".." cannot climb and a query cannot be injected. '-', '~' and '_' stay as
  // they are, and non-ASCII letters are escaped byte by byte.
  const Case cases[] = {
      {"inbox-1", "17", "/api/mail/mailboxes/inbox-1/messages?folder=inbox&limit=1",
       "/api/mail/mailboxes/inbox-1/messages/17?folder=inbox"},
      {"../../conversations?x=1#", "1/../2",
       "/api/mail/mailboxes/%2E%2E%2F%2E%2E%2Fconversations%3Fx%3D1%23/"
       "messages?folder=inbox&limit=1",
       "/api/mail/mailboxes/%2E%2E%2F%2E%2E%2Fconversations%3Fx%3D1%23/messages/"
       "1%2F%2E%2E%2F2?folder=inbox"},
      {"..", ".", "/api/mail/mailboxes/%2E%2E/messages?folder=inbox&limit=1",
       "/api/mail/mailboxes/%2E%2E/messages/%2E?folder=inbox"},
      {"ящик %", "~a_b",
       "/api/mail/mailboxes/%D1%8F%D1%89%D0%B8%D0%BA%20%25/messages?folder=inbox&limit=1",
       "/api/mail/mailboxes/%D1%8F%D1%89%D0%B8%D0%BA%20%25/messages/~a_b?folder=inbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mailbox);
    EXPECT_EQ(newest_mail_path(c.mailbox), c.newest);
    EXPECT_EQ(mail_detail_path(c.mailbox, c.uid), c.detail);
  }
}

}  // namespace
}  // namespace qor
