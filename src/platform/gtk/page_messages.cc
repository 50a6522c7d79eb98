/*
 * Turns the engine's script messages into command calls. Each command gets its own signal handler
 * on the content manager, carrying a heap Channel that binds the command name to a copy of the
 * receiver; the closure's destroy notifier deletes that Channel when the handler goes. on_message
 * passes on only string values. page_message_call wraps such a message as a POST invocation whose
 * origin comes from the view's current address.
 */
#include "platform/gtk/page_messages.h"

namespace qor::gtk {
namespace {

// One per command, owned by its signal handler; `receive` is that handler's own copy of the shared
// receiver.
struct Channel {
  std::string command;
  PageMessage receive;
};

void on_message(WebKitUserContentManager* /*scripts*/, WebKitJavascriptResult* result,
                gpointer data) {
  const auto* channel = static_cast<const Channel*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) {
    return;
  }
  // jsc_value_to_string hands back a newly allocated copy, so it is freed once it has been copied
  // into the std::string.
  char* text = jsc_value_to_string(value);
  std::string arguments(text);
  g_free(text);
  channel->receive(channel->command, std::move(arguments));
}

// scheme://host[:port] of an absolute address; empty for anything else.
std::string origin_of(const char* address) {
  // A null address or one g_uri_parse rejects (a relative one, for instance) yields an empty
  // origin, and so does a parsed address without a host.
  GUri* uri = address != nullptr ? g_uri_parse(address, G_URI_FLAGS_NONE, nullptr) : nullptr;
  if (uri == nullptr) {
    return {};
  }
  std::string origin;
  if (const char* host = g_uri_get_host(uri); host != nullptr) {
    origin = std::string(g_uri_get_scheme(uri)) + "://" + host;
    if (g_uri_get_port(uri) != -1) {
      origin += ":" + std::to_string(g_uri_get_port(uri));
    }
  }
  g_uri_unref(uri);
  return origin;
}

}  // namespace

void listen_for_page_messages(WebKitUserContentManager* scripts,
                              const std::vector<std::string>& commands,
                              const PageMessage& receive) {
  for (const std::string& command : commands) {
    // Connected before the name is registered, so no message finds the channel deaf.
    g_signal_connect_data(
        scripts, ("script-message-received::" + command).c_str(), G_CALLBACK(on_message),
        new Channel{command, receive},
        [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, G_CONNECT_DEFAULT);
    webkit_user_content_manager_register_script_message_handler(scripts, command.c_str());
  }
}

Invocation page_message_call(WebKitWebView* view, std::string label, std::string_view command,
                             std::string arguments) {
  return Invocation{.method = "POST",
                    .origin = origin_of(webkit_web_view_get_uri(view)),
                    .label = std::move(label),
                    .command = std::string(command),
                    .body = std::move(arguments)};
}

}  // namespace qor::gtk
