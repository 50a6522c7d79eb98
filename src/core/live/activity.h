// Unread activity: what the client has seen and announced, and the main window's title built from
// the unread counters.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace qor {

struct Host;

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

// "QOR CLUB" when nothing is unread, otherwise the product name with the total and the mail,
// message and news counts.
std::string activity_title(const ActivityState& activity);

// Sets the main window's title from the counters as they are when the UI thread gets to it.
// Nothing happens while the activity lock is poisoned or without a main window. Any thread.
void refresh_title(Host& host);

// Zeroes the news and other counters and refreshes the title. Any thread.
void mark_viewed(Host& host);

}  // namespace qor
