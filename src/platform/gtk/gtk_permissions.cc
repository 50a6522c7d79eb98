/*
 * Runs each watched view's permission requests, permission-state queries and web notifications
 * through the core's site-permission rules for `host_`. A request gets its answer at once when the
 * rules decide it; otherwise a modal dialog asks the user, and a button answer is remembered for
 * the site. `watch` hooks every view it is given, and hooks the notification-permission setup of
 * the first view's context once, so that pages see the kept notification answers. Notifications
 * reach the host's notifier only when the site's permission is granted, and a click on one brings
 * up the main window.
 */
#include "platform/gtk/gtk_permissions.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/context/host.h"
#include "core/context/main_window.h"
#include "core/host/site_permissions.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

// Shown as both the dialog's window title and its accessible name.
constexpr const char* kDialogTitle = "Запрос разрешения";
constexpr const char* kDialogNote = "Ответ запомнится для этого сайта.";

// A watched view's window, kept with the view.
struct Watched {
  // Points at `host_` of the GtkPermissions that created it, which must outlive the view's
  // handlers.
  Host* host;
  std::string label;
};

// A question on screen and the request it answers.
struct Asking {
  Host* host;
  // Kept so that a button answer can be remembered for the site it was asked for.
  PermissionPrompt prompt;
  // Emptied once answered.
  GObjectPtr<WebKitPermissionRequest> request;
};

// An empty address when the view has none yet.
std::string page_url(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// What the request asks for: nothing to refuse it (screen sharing), no answer for kinds the rules
// leave to the engine (pointer lock, device list…).
std::optional<std::vector<Permission>> wanted_by(WebKitPermissionRequest* request) {
  // A request for both devices yields {Microphone, Camera}; for one of them, just that one.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    std::vector<Permission> wanted;
    if (webkit_user_media_permission_is_for_display_device(media) != FALSE) {
      return wanted;
    }
    if (webkit_user_media_permission_is_for_audio_device(media) != FALSE) {
      wanted.push_back(Permission::Microphone);
    }
    if (webkit_user_media_permission_is_for_video_device(media) != FALSE) {
      wanted.push_back(Permission::Camera);
    }
    return wanted;
  }
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return std::vector{Permission::Notifications};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return std::vector{Permission::ClipboardRead};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return std::vector{Permission::Geolocation};
  }
  return std::nullopt;
}

// Any answer but Allow denies.
void answer(WebKitPermissionRequest* request, PermissionAnswer given) {
  if (given == PermissionAnswer::Allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

// Only the two buttons give an answer that is kept. Closing the dialog or pressing Escape sends
// another response and takes the else branch.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* asking = static_cast<Asking*>(data);
  if (asking->request) {
    if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT) {
      const auto given =
          response == GTK_RESPONSE_ACCEPT ? PermissionAnswer::Allow : PermissionAnswer::Deny;
      remember_permission_answer(*asking->host, asking->prompt, given);
      answer(asking->request.get(), given);
    } else {
      // Closed without an answer: refused this once, nothing kept.
      webkit_permission_request_deny(asking->request.get());
    }
    // Drops this reference to the request once it is answered.
    asking->request.reset();
  }
  // Destroying the dialog disconnects this handler, whose destroy notify then deletes the Asking.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A message dialog over the view's window, "Запретить" its default and the safe way out.
void ask(Host& host, WebKitWebView* view, WebKitPermissionRequest* request,
         PermissionPrompt prompt) {
  // The view may not sit in a window yet; then the dialog has no parent.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                             GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", prompt.question.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", kDialogNote);
  gtk_window_set_title(GTK_WINDOW(dialog), kDialogTitle);
  // Screen readers name the dialog by its kind ("Question") otherwise, in the system's language.
  atk_object_set_name(gtk_widget_get_accessible(dialog), kDialogTitle);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Запретить", GTK_RESPONSE_REJECT, "Разрешить",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // The default response is Reject, so Enter refuses.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Asking takes its own reference to the request, because the answer comes after
  // on_permission_request has returned.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response),
      new Asking{.host = &host,
                 .prompt = std::move(prompt),
                 .request = GObjectPtr<WebKitPermissionRequest>(
                     WEBKIT_PERMISSION_REQUEST(g_object_ref(request)))},
      [](gpointer d, GClosure*) { delete static_cast<Asking*>(d); }, G_CONNECT_DEFAULT);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Returns FALSE only for kinds that wanted_by leaves to the engine, so the engine handles them
// itself. Otherwise it returns TRUE, with the request answered at once or handed to the dialog.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  const auto* watched = static_cast<const Watched*>(data);
  const auto wanted = wanted_by(request);
  if (!wanted) {
    return FALSE;
  }
  const std::string url = page_url(view);
  // No frame origin is given, because a request does not name one. The result holds either a
  // PermissionAnswer or a PermissionPrompt to put to the user.
  auto decided =
      answer_permission_request(*watched->host, {watched->label, url, std::nullopt}, *wanted);
  if (auto* given = std::get_if<PermissionAnswer>(&decided)) {
    answer(request, *given);
  } else {
    ask(*watched->host, view, request, std::move(std::get<PermissionPrompt>(decided)));
  }
  return TRUE;
}

// The engine names the asking frame's origin here, unlike in a request.
gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer data) {
  const auto* watched = static_cast<const Watched*>(data);
  // A permission name the core does not know returns FALSE, leaving the query to the engine.
  const auto permission = permission_named(webkit_permission_state_query_get_name(query));
  if (!permission) {
    return FALSE;
  }
  // The origin string is copied and then freed; a null origin becomes an empty string.
  gchar* frame =
      webkit_security_origin_to_string(webkit_permission_state_query_get_security_origin(query));
  const std::string frame_origin = frame != nullptr ? frame : "";
  g_free(frame);
  const std::string url = page_url(view);
  switch (permission_state(*watched->host, {watched->label, url, frame_origin}, *permission)) {
    case PermissionState::Granted:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_GRANTED);
      break;
    case PermissionState::Denied:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
      break;
    case PermissionState::Prompt:
      webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_PROMPT);
      break;
  }
  return TRUE;
}

// The engine never shows a notification itself: it goes to the desktop's only where allowed.
gboolean on_notification(WebKitWebView* view, WebKitNotification* notification, gpointer data) {
  const auto* watched = static_cast<const Watched*>(data);
  const std::string url = page_url(view);
  // Any state other than Granted, Prompt included, drops the notification. Returning TRUE keeps
  // the engine from handling it.
  if (permission_state(*watched->host, {watched->label, url, std::nullopt},
                       Permission::Notifications) != PermissionState::Granted) {
    return TRUE;
  }
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  Host* host = watched->host;
  // The click callback keeps a reference to the notification for as long as the callback lives.
  const std::shared_ptr<WebKitNotification> clicked(WEBKIT_NOTIFICATION(g_object_ref(notification)),
                                                    g_object_unref);
  host->notifier.show(SystemNotification{.title = title != nullptr ? title : "",
                                         .body = body != nullptr ? body : "",
                                         .on_click = [host, clicked] {
                                           show_main_window(*host);
                                           // The main window comes forward first; then the engine
                                           // is told of the click, so the page's own click
                                           // handling runs.
                                           webkit_notification_clicked(clicked.get());
                                         }});
  return TRUE;
}

// The engine asks for the kept answers before a page can read Notification.permission.
void on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  const auto& host = *static_cast<const Host*>(data);
  const auto origins_of = [&host](PermissionAnswer given) {
    GList* list = nullptr;
    for (const auto& origin : origins_answered(host, Permission::Notifications, given)) {
      // Each kept origin string becomes a new security origin owned by the list.
      list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    }
    return list;
  };
  GList* allowed = origins_of(PermissionAnswer::Allow);
  GList* refused = origins_of(PermissionAnswer::Deny);
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  // The lists and their origins are released once the context has been given them.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void GtkPermissions::watch(WebKitWebView* view, std::string_view label) {
  // Connected only once, to the first watched view's context.
  if (!context_watched_) {
    context_watched_ = true;
    g_signal_connect(webkit_web_view_get_context(view), "initialize-notification-permissions",
                     G_CALLBACK(on_initialize_notifications), &host_);
  }
  // Attached to the view as object data, so the view deletes it when it is finalized; the view's
  // handlers below receive the same pointer.
  auto* watched = new Watched{.host = &host_, .label = std::string(label)};
  g_object_set_data_full(G_OBJECT(view), "qor-permissions", watched,
                         [](gpointer d) { delete static_cast<Watched*>(d); });
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), watched);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query), watched);
  g_signal_connect(view, "show-notification", G_CALLBACK(on_notification), watched);
}

}  // namespace qor::gtk
