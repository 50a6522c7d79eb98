// The navigation watching of the shell's views: which loads of a window's top document the
// navigation hook decides and when, new-window requests, and loads that fail on the way to their
// host.
#include <optional>

#include "platform/gtk/gtk_shell.h"

namespace qor::gtk {

bool GtkShell::cancels(const std::string& label, const char* url, bool user_gesture) const {
  return navigation_hook_ && url != nullptr &&
         navigation_hook_(label, url, user_gesture) == NavigationDecision::Cancel;
}

namespace {

// http(s) loads are judged when their response (or failure) shows whether they are the top
// document's: a navigation action does not tell a frame from the top document.
bool judged_later(const char* url) {
  const char* scheme = url != nullptr ? g_uri_peek_scheme(url) : nullptr;
  return g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0;
}

const char* action_url(WebKitNavigationAction* action) {
  return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

// Why a load failed on the way to its host, or nothing for a failure of another kind (a load
// cancelled or refused by policy, an address the engine cannot load).
std::optional<LoadFailure> network_failure(const GError* error) {
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return LoadFailure::Certificate;
  }
  if (error->domain == G_RESOLVER_ERROR ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
      g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE)) {
    return LoadFailure::NoNetwork;
  }
  // A handshake the host broke off is no answer, not a certificate it showed.
  const bool transport =
      error->domain == G_TLS_ERROR || error->domain == G_IO_ERROR ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT);
  if (!transport) {
    return std::nullopt;
  }
  return g_network_monitor_get_network_available(g_network_monitor_get_default()) != FALSE
             ? LoadFailure::NoAnswer
             : LoadFailure::NoNetwork;
}

}  // namespace

// The top document's loads go through the navigation hook; requests for a new window go to the
// new-window hook and are refused, so no second window is ever created.
void GtkShell::watch_navigation(WebKitWebView* view, SignalData* data) {
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer d) -> gboolean {
        auto* s = static_cast<SignalData*>(d);
        switch (type) {
          case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* url = action_url(action);
            if (judged_later(url) ||
                !s->shell->cancels(s->label, url,
                                   webkit_navigation_action_is_user_gesture(action) != FALSE)) {
              return FALSE;
            }
            break;
          }
          case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            const std::string url(
                action_url(webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision))));
            webkit_policy_decision_ignore(decision);
            if (s->shell->new_window_hook_) {
              s->shell->new_window_hook_(s->label, url);
            }
            return TRUE;
          }
          case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE ||
                !s->shell->cancels(s->label,
                                   webkit_uri_request_get_uri(
                                       webkit_response_policy_decision_get_request(response)))) {
              return FALSE;
            }
            break;
          }
          default:
            return FALSE;
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }),
      data);
  // window.open() skips decide-policy and asks only for the view to create.
  g_signal_connect(
      view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer d) -> GtkWidget* {
        auto* s = static_cast<SignalData*>(d);
        const char* url = action_url(action);
        if (s->shell->new_window_hook_) {
          s->shell->new_window_hook_(s->label, url != nullptr ? url : "");
        }
        return nullptr;
      }),
      data);
  // An http(s) load that fails before any response (an unreachable outside host) is judged
  // then; a cancelled one keeps the page it left instead of an error page. A failure on the way
  // to a host the window may load goes to the load-failure hook, which may show its own page.
  g_signal_connect(
      view, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* url, GError* error,
                     gpointer d) -> gboolean {
        auto* s = static_cast<SignalData*>(d);
        if (error->domain == WEBKIT_POLICY_ERROR ||
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            !judged_later(url)) {
          return FALSE;
        }
        // Cancelled by the network layer (a host whose certificate was refused, asked again):
        // no error page either, the window keeps its document.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            s->shell->cancels(s->label, url)) {
          return TRUE;
        }
        const auto failure = network_failure(error);
        return failure && s->shell->load_failure_hook_ &&
                       s->shell->load_failure_hook_(s->label, url, *failure)
                   ? TRUE
                   : FALSE;
      }),
      data);
}

}  // namespace qor::gtk
