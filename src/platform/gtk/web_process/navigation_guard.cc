// The client's extension of the engine's web processes. A page's own document request for an
// address the main window does not show itself (an outside host, a Steam profile) is stopped
// before it is sent — no cookie, form body or one-time link reaches that host from the view —
// and the address is handed to the window, whose navigation policy gives it to the system
// browser. A redirect of that request is judged the same way when it arrives. Frames' documents
// and every subresource go their way.
// It also tells the window when the user first puts a caret or a selection into a page, so the
// window loads its spell-checking dictionaries only once someone is about to type.
#include "platform/gtk/web_process/navigation_guard.h"

#include <webkit2/webkit-web-extension.h>

#include "core/links/window_hosts.h"

namespace {

// The page names the address its top-level load is on its way to as soon as that load starts,
// and a redirect moves it on: a request for that address, or a redirect away from it, is the
// page's own document request. A frame's navigation leaves the page's address alone.
bool is_document_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected) {
  const char* page_uri = webkit_web_page_get_uri(page);
  return g_strcmp0(webkit_uri_request_get_uri(request), page_uri) == 0 ||
         (redirected != nullptr &&
          g_strcmp0(webkit_uri_response_get_uri(redirected), page_uri) == 0);
}

gboolean on_send_request(WebKitWebPage* page, WebKitURIRequest* request,
                         WebKitURIResponse* redirected, gpointer) {
  // Every subresource passes here: the address is parsed only for the page's own document.
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri == nullptr || !is_document_request(page, request, redirected) ||
      !qor::leaves_the_window(uri)) {
    return FALSE;
  }
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(qor::gtk::kLeavesTheWindowMessage, g_variant_new_string(uri)),
      nullptr, nullptr, nullptr);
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
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(qor::gtk::kTypingMessage, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created",
                   G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
                     g_signal_connect(webkit_web_page_get_editor(page), "selection-changed",
                                      G_CALLBACK(on_selection_changed), nullptr);
                   }),
                   nullptr);
}
