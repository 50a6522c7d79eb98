// Unread activity: what the client has seen and announced, and the unread counters the main
// window's title shows.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace qor {

struct MailboxCursor {
  std::int64_t uid_next = 0;
  std::int64_t unread = 0;
};

struct ActivityState {
  std::map<std::int64_t, std::int64_t> conversation_unread;
  std::map<std::string, MailboxCursor> mailbox_cursors;
  std::set<std::string> seen_keys;
  std::int64_t news_last_id = 0;
  std::uint64_t unread_messages = 0;
  std::uint64_t unread_news = 0;
  std::uint64_t unread_mail = 0;
  std::uint64_t unread_other = 0;
  bool primed = false;
};

}  // namespace qor
