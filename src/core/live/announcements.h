// What each source of events announces: the key, kind, texts, icon and target of one toast, read
// leniently from the service's JSON, with the fixed Russian fallbacks and shortening rules; and
// the API paths of the mail reads, where the service's ids travel as one percent-encoded segment
// each. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/toast/toasts.h"
#include "core/util/result.h"

namespace qor {

// A live "new_message" event.
Notification live_message_notification(const Json& event);
// One element of the conversation list whose unread count grew.
Notification polled_message_notification(const Json& conversation);
// A live "post:new" event; nothing unless its "slug" is "news".
std::optional<Notification> live_news_notification(const Json& event);
// One element of the news post list with a new id.
Notification polled_news_notification(const Json& post);
// A live "game:achievement_unlocked" event.
Notification achievement_notification(const Json& event);
// A live "game:save_updated" event.
Notification save_notification(const Json& event);

// The mail `uid` of mailbox `mailbox` from the mail read (`detail`, null when the read failed),
// the listing's or event's summary, and the live event when there is one. Nothing when the
// mailbox or uid is empty or the uid is "0".
std::optional<Notification> mail_notification(std::string_view mailbox, std::string_view uid,
                                              const Json& detail, const Json& summary,
                                              const Json* event);

// Any text as one path segment: everything but letters, digits, "-", "_" and "~" is %XX, so "/",
// "?", "#", "." and ".." cannot change which resource a path names.
std::string path_segment(std::string_view text);

// "/api/mail/mailboxes/<mailbox>/messages?folder=inbox&limit=1": the newest inbox mail.
std::string newest_mail_path(std::string_view mailbox);
// "/api/mail/mailboxes/<mailbox>/messages/<uid>?folder=inbox": one mail.
std::string mail_detail_path(std::string_view mailbox, std::string_view uid);

}  // namespace qor
