// How the service's answers and live mailbox events change ActivityState, and what of it is new
// enough to announce. Each function works on the state value alone (the caller holds its lock)
// and returns what to announce after the lock is released, at most kMaxAnnounced per step. Pure;
// any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/state/activity_state.h"
#include "core/util/result.h"

namespace qor {

inline constexpr std::size_t kMaxAnnounced = 4;

// The conversation list: stores each unread count, sets unread_messages to their sum and, once
// primed, returns the conversations whose count grew.
std::vector<Json> merge_conversations(ActivityState& activity, const Json& conversations);

// The news post list: once primed, returns the posts above the highest id seen, in list order;
// keeps the highest id.
std::vector<Json> merge_news(ActivityState& activity, const Json& posts);

// The "mailboxes" array: replaces the cursors, sets unread_mail to the sum and returns the ids of
// known mailboxes whose next mail number grew.
std::vector<std::string> merge_mailboxes(ActivityState& activity, const Json& mailboxes);

// A live "mail:new" or "mail:state" event: raises the mailbox's next mail number (never lowers
// it), takes its unread count when the event has one, and sets unread_mail to the sum.
void merge_mailbox_event(ActivityState& activity, const Json& event);

}  // namespace qor
