// The navigation watching of the shell's views: which loads of a window's top document the
// navigation hook decides and when, new-window requests, and loads that fail on the way to their
// host.
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web_process/navigation_guard.h"

namespace qor::gtk {

bool GtkShell::cancels(const std::string& label, const char* url, bool user_gesture) const {
  return navigation_hook_ && url != nullptr &&
         navigation_hook_(label, url, user_gesture) == NavigationDecision::Cancel;
}

namespace {

// http(s) loads of the top document are judged before their request leaves, by the web-process
// extension, which can tell them from frames' (a navigation action cannot); their response (or
// failure) is judged again here, for a load the extension did not stop.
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

bool GtkShell::load_navigation_guard(WebKitWebContext* context) {
  // The address a stopped document request goes to instead fails at once, as cancelled, which
  // leaves the page as it was and shows no error page.
  webkit_web_context_register_uri_scheme(
      context, kStoppedScheme,
      +[](WebKitURISchemeRequest* request, gpointer) {
        GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                            "stopped before it was sent");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
      },
      nullptr, nullptr);
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return false;
  }
  const auto beside = program.parent_path() / kBuildTreeExtensionFolder;
  const auto folder = std::filesystem::is_directory(beside, error)
                          ? beside
                          : (program.parent_path() / kInstalledExtensionFolder).lexically_normal();
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  return std::filesystem::is_regular_file(folder / kExtensionModule, error);
}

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
            const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
            if (judged_later(url)) {
              if (gesture) {
                s->gesture_at = g_get_monotonic_time();
              }
              return FALSE;
            }
            if (!s->shell->cancels(s->label, url, gesture)) {
              return FALSE;
            }
            break;
          }
          case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const std::string url(action_url(action));
            const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
            webkit_policy_decision_ignore(decision);
            if (s->shell->new_window_hook_) {
              s->shell->new_window_hook_(s->label, url, gesture);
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
  // A top-level load the web-process extension stopped: its address goes where the policy says.
  // Only the extension sends such messages; a page's script cannot.
  g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer d) -> gboolean {
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (g_strcmp0(webkit_user_message_get_name(message), kLeavesTheWindowMessage) != 0 ||
            parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
          return FALSE;
        }
        auto* s = static_cast<SignalData*>(d);
        (void)s->shell->cancels(s->label, g_variant_get_string(parameters, nullptr),
                                s->spend_gesture());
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
          s->shell->new_window_hook_(s->label, url != nullptr ? url : "",
                                     webkit_navigation_action_is_user_gesture(action) != FALSE);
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
