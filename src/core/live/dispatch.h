// Dispatch of the service's live messages by their "type". Live task only.
#pragma once

#include <string_view>

#include "core/context/host.h"

namespace qor {

// Calls the handler of the message's type with the whole message: "auth_ok" announces this
// playback device, "auth_error" signs out (and has the main window's bridge rebuilt) while
// `token`, the one the connection authenticated with, is still the stored one, the four music
// types go to the device handoff, the mailbox events update the mail numbers and the title
// ("mail:new" also announces the mail in a task of its own), and messages, news, achievements and
// saves become toasts. Other types, and messages that are not objects or have no text "type", are
// ignored.
void dispatch_live_message(Host& host, const Json& message, std::string_view token);

// Merges a live mailbox event into the activity; the caller refreshes the title. Any thread.
void record_mailbox_event(Host& host, const Json& event);

}  // namespace qor
