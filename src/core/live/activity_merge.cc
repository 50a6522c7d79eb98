#include "core/live/activity_merge.h"

#include <algorithm>

#include "core/live/reading_rules.h"

namespace qor {
namespace {

std::int64_t non_negative(const Json& value, std::string_view key) {
  return std::max<std::int64_t>(int_field(value, key), 0);
}

// Unread counts are never negative, so the sum only overflows past what any service reports.
std::uint64_t mail_total(const ActivityState& activity) {
  std::uint64_t total = 0;
  for (const auto& [id, cursor] : activity.mailbox_cursors) {
    total += static_cast<std::uint64_t>(cursor.unread);
  }
  return total;
}

}  // namespace

std::vector<Json> merge_conversations(ActivityState& activity, const Json& conversations) {
  std::vector<Json> grown;
  std::uint64_t total = 0;
  for (const Json& c : conversations) {
    const std::int64_t id = int_field(c, "id");
    const std::int64_t unread = non_negative(c, "unread");
    std::int64_t& stored = activity.conversation_unread[id];
    if (stored < unread && activity.primed && grown.size() < kMaxAnnounced) {
      grown.push_back(c);
    }
    stored = unread;
    total += static_cast<std::uint64_t>(unread);
  }
  activity.unread_messages = total;
  return grown;
}

std::vector<Json> merge_news(ActivityState& activity, const Json& posts) {
  std::int64_t highest = 0;
  for (const Json& p : posts) {
    highest = std::max(highest, int_field(p, "id"));
  }
  std::vector<Json> fresh;
  if (activity.primed && activity.news_last_id < highest) {
    for (const Json& p : posts) {
      if (int_field(p, "id") > activity.news_last_id && fresh.size() < kMaxAnnounced) {
        fresh.push_back(p);
      }
    }
  }
  activity.news_last_id = std::max(activity.news_last_id, highest);
  return fresh;
}

std::vector<std::string> merge_mailboxes(ActivityState& activity, const Json& mailboxes) {
  std::map<std::string, MailboxCursor> cursors;
  std::vector<std::string> changed;
  std::uint64_t total = 0;
  for (const Json& m : mailboxes) {
    const std::string id = text_field(m, {"id"});
    const MailboxCursor cursor{non_negative(m, "uid_next"), non_negative(m, "unread")};
    const auto old = activity.mailbox_cursors.find(id);
    if (old != activity.mailbox_cursors.end() && old->second.uid_next < cursor.uid_next &&
        changed.size() < kMaxAnnounced) {
      changed.push_back(id);
    }
    cursors[id] = cursor;
    total += static_cast<std::uint64_t>(cursor.unread);
  }
  activity.mailbox_cursors = std::move(cursors);
  activity.unread_mail = total;
  return changed;
}

void merge_mailbox_event(ActivityState& activity, const Json& event) {
  const std::string id = text_field(event, {"mailbox_id"});
  if (id.empty()) {
    return;
  }
  const std::int64_t next = non_negative(event, "uid_next");
  MailboxCursor& cursor = activity.mailbox_cursors[id];
  cursor.uid_next = std::max(cursor.uid_next, next);
  if (event.contains("unread")) {
    cursor.unread = non_negative(event, "unread");
  }
  activity.unread_mail = mail_total(activity);
}

}  // namespace qor
