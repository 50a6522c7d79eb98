#include "platform/gtk/ipc_scheme.h"

#include <memory>

#include "core/commands/command_table.h"
#include "core/service/origins.h"
#include "core/util/result.h"
#include "core/util/ui_thread.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

// Playlists travel as arguments; anything past this is not a call a page of ours makes.
constexpr gsize kMaxBody = gsize{8} * 1024 * 1024;

// An invocation waiting for its answer. Finished and released on the UI thread only.
struct Pending {
  GObjectPtr<WebKitURISchemeRequest> request;
  std::string origin;
  // Only an admitted caller may read the answer across origins.
  bool admitted = false;
};

void finish(const Pending& pending, const InvokeOutcome& outcome) {
  const bool ok = outcome.status == InvokeOutcome::Status::Ok;
  const int status = ok ? 200 : outcome.status == InvokeOutcome::Status::Refused ? 403 : 400;
  const char* type = ok ? "application/json" : "text/plain; charset=utf-8";
  GBytes* bytes = g_bytes_new(outcome.body.data(), outcome.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(outcome.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  if (pending.admitted) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", pending.origin.c_str());
  }
  soup_message_headers_append(headers, "Vary", "Origin");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(pending.request.get(), response.get());
}

// Answers on the UI thread: at once when called there, otherwise through the dispatcher.
Reply reply_for(std::shared_ptr<Pending> pending, UiDispatcher& ui) {
  return [pending = std::move(pending), &ui](InvokeOutcome outcome) {
    if (on_ui_thread()) {
      finish(*pending, outcome);
      return;
    }
    ui.post([pending, outcome = std::move(outcome)] { finish(*pending, outcome); });
  };
}

// The request body, or nothing when it is missing, unreadable or too large.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) {
    return std::string();
  }
  std::string body;
  char chunk[16384];
  while (true) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr)) {
      g_object_unref(stream);
      return std::nullopt;
    }
    body.append(chunk, got);
    if (body.size() > kMaxBody) {
      g_object_unref(stream);
      return std::nullopt;
    }
    if (got < sizeof chunk) {
      break;
    }
  }
  g_object_unref(stream);
  return body;
}

}  // namespace

void IpcScheme::register_on(WebKitWebContext* context) {
  const std::string scheme(service::kIpcScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure, or https pages would block the calls as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void IpcScheme::on_request(WebKitURISchemeRequest* request, gpointer self) {
  QOR_ASSERT_UI_THREAD();
  auto* ipc = static_cast<IpcScheme*>(self);
  Invocation call;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  call.method = method != nullptr ? method : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* origin = soup_message_headers_get_one(headers, "Origin")) {
      call.origin = origin;
    }
  }
  call.label = ipc->label_of_(webkit_uri_scheme_request_get_web_view(request));
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path != nullptr && *path == '/') {
    char* name = g_uri_unescape_string(path + 1, nullptr);
    call.command = name != nullptr ? name : "";
    g_free(name);
  }

  auto pending = std::make_shared<Pending>();
  pending->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  pending->origin = call.origin;
  // An admitted caller reads every answer, an unknown command's included; others read none.
  pending->admitted = capability_admits(call);
  const auto refusal = refuse_invocation(call);
  Reply reply = reply_for(std::move(pending), ipc->ui_);
  // Refused before a byte of the body is read: a page of another origin or window costs nothing.
  if (refusal) {
    reply(*refusal);
    return;
  }

  auto body = read_body(request);
  if (!body) {
    reply({InvokeOutcome::Status::Failed,
           "invalid args for command `" + call.command + "`: unreadable or too large"});
    return;
  }
  call.body = std::move(*body);
  if (!ipc->hook_) {
    reply({InvokeOutcome::Status::Refused, "commands are not available yet"});
    return;
  }
  ipc->hook_(call, std::move(reply));
}

}  // namespace qor::gtk
