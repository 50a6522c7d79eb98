// One-way commands of a page of ours as the engine's script messages: a handler named after each
// command in the content manager of the page's own view, so no other view — the site's least of
// all — has the channel. A call costs one message from the web process and no response, where the
// invoke scheme's costs a request, its response and their promises. The message is the command's
// arguments as JSON text; anything else is dropped.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/invocation.h"

namespace qor::gtk {

// Receives each message with the command it came for, on the UI thread.
using PageMessage = std::function<void(std::string_view command, std::string arguments)>;

// Opens a channel per command in `scripts`, for as long as it lives.
void listen_for_page_messages(WebKitUserContentManager* scripts,
                              const std::vector<std::string>& commands, const PageMessage& receive);

// The invocation a message from the view labelled `label` makes. A message names neither its
// frame nor its origin: its origin is that of the document the view shows, so a view whose page
// has frames of other origins must not be given a channel. A message is a post by nature (no
// other method reaches the channel), as the capability check asks.
Invocation page_message_call(WebKitWebView* view, std::string label, std::string_view command,
                             std::string arguments);

}  // namespace qor::gtk
