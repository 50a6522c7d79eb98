// The client's extension of the engine's web processes. A page's own document request for an
// address the main window does not show itself (an outside host, a Steam profile) is stopped
// before it is sent — no cookie, form body or one-time link reaches that host from the view —
// and the address is handed to the window, whose navigation policy gives it to the system
// browser. Every redirect of that request is judged the same way when it arrives, and so is a
// mailto:, tel: or deep link the page's own document loads, which the window may hand on without
// the user's click only because it comes from the top document. Frames' documents and every
// subresource go their way. The guard tells the window, for every page, that it watches it.
// It also tells the window when the user first puts a caret or a selection into a page, so the
// window loads its spell-checking dictionaries only once someone is about to type.
#include "platform/gtk/web_process/navigation_guard.h"

#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string_view>

#include "core/links/document_requests.h"
#include "core/links/window_hosts.h"

namespace {

constexpr char kRecordKey[] = "qor-document-requests";

void send_to_view(WebKitWebPage* page, const char* name, GVariant* parameters) {
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       nullptr, nullptr);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer record) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr) {
    return FALSE;
  }
  // Every subresource passes here: the address is parsed only for the page's own document.
  std::optional<std::string_view> redirected_from;
  if (redirected != nullptr) {
    const char* from = webkit_uri_response_get_uri(redirected);
    redirected_from = from != nullptr ? from : "";
  }
  if (!static_cast<qor::DocumentRequests*>(record)->is_document_request(uri, redirected_from)) {
    return FALSE;
  }
  const bool program_link = qor::is_program_link(uri);
  if (!program_link && !qor::leaves_the_window(uri)) {
    return FALSE;
  }
  // A server's redirect to a link for another program is no request of the document's own: it
  // goes nowhere from here.
  if (program_link && redirected != nullptr) {
    return TRUE;
  }
  send_to_view(page, qor::gtk::kLeavesTheWindowMessage, g_variant_new_string(uri));
  // A redirect refused here ends the load as cancelled. A first request refused outright would
  // load an empty page instead, so it is sent to the address the window fails as cancelled.
  if (redirected != nullptr) {
    return TRUE;
  }
  webkit_uri_request_set_uri(request, qor::gtk::kStoppedUrl);
  return FALSE;
}

// Tells the view once per page; the handler goes with its first call.
void on_selection_changed(WebKitWebEditor* editor, gpointer) {
  WebKitWebPage* page = webkit_web_editor_get_page(editor);
  g_signal_handlers_disconnect_by_func(editor, reinterpret_cast<gpointer>(on_selection_changed),
                                       nullptr);
  send_to_view(page, qor::gtk::kTypingMessage, nullptr);
}

void watch_page(WebKitWebPage* page) {
  auto* record = new qor::DocumentRequests;
  g_object_set_data_full(G_OBJECT(page), kRecordKey, record,
                         [](gpointer r) { delete static_cast<qor::DocumentRequests*>(r); });
  // The page names the address its top-level load is on its way to as soon as that load starts,
  // and a redirect moves it on.
  g_signal_connect(page, "notify::uri",
                   G_CALLBACK(+[](WebKitWebPage* page, GParamSpec*, gpointer record) {
                     const char* uri = webkit_web_page_get_uri(page);
                     static_cast<qor::DocumentRequests*>(record)->named(uri != nullptr ? uri : "");
                   }),
                   record);
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), record);
  g_signal_connect(webkit_web_page_get_editor(page), "selection-changed",
                   G_CALLBACK(on_selection_changed), nullptr);
  send_to_view(page, qor::gtk::kGuardedMessage, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(
      extension, "page-created",
      G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) { watch_page(page); }),
      nullptr);
}
