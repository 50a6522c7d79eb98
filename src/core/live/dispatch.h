// Dispatch of the service's live messages by their "type". Live task only.
#pragma once

#include "core/context/host.h"

namespace qor {

// Calls the handler of the message's type with the whole message: "auth_ok" announces this
// playback device, "auth_error" signs out, the four music types go to the device handoff. Other
// types, and messages that are not objects or have no text "type", are ignored.
void dispatch_live_message(Host& host, const Json& message);

}  // namespace qor
