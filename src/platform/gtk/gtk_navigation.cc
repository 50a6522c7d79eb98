// The navigation watching of the shell's views: which loads of a window's top document the
// navigation hook decides and when, new-window requests, and loads that fail on the way to their
// host.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "core/links/deep_links.h"
#include "core/links/window_hosts.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/web_process/navigation_guard.h"

namespace qor::gtk {

bool GtkShell::cancels(const NavigationRequest& request) const {
  return navigation_hook_ && navigation_hook_(request) == NavigationDecision::Cancel;
}

Shell::NavigationRequest GtkShell::top_document_request(SignalData* data, const char* url) {
  auto& gestures = data->gestures;
  const auto gesture = std::ranges::find(gestures, std::string_view(url));
  const bool user_gesture = gesture != gestures.end();
  if (user_gesture) {
    gestures.erase(gesture);
  }
  return {.label = data->label,
          .url = url,
          .user_gesture = user_gesture,
          .requester = Requester::TopDocument,
          .document = data->document};
}

void GtkShell::note_missing_guard() {
  if (missing_guard_noted_) {
    return;
  }
  missing_guard_noted_ = true;
  std::fprintf(stderr,
               "a view's web process has no navigation guard: its loads are judged when asked "
               "for, frames' too, and an outside address goes to the browser only on a click\n");
}

namespace {

// How many addresses of navigations a gesture started a view keeps for the guard's word.
constexpr std::size_t kGesturesKept = 8;

bool is_web(const char* url) {
  const char* scheme = url != nullptr ? g_uri_peek_scheme(url) : nullptr;
  return g_strcmp0(scheme, "http") == 0 || g_strcmp0(scheme, "https") == 0;
}

// Loads the web-process guard judges before their request leaves, because it can tell the top
// document's from frames' (a navigation action cannot): every http(s) load, and a mailto:, tel:
// or deep link no gesture started, which the top document may hand on by itself and a frame may
// not. Their response (or failure) is judged again here, for a load the guard did not stop.
bool judged_by_the_guard(const char* url, bool user_gesture) {
  return is_web(url) || (!user_gesture && url != nullptr && is_program_link(url));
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
  // leaves the page as it was and shows no error page. So do the links of other programs that
  // reach the engine (a frame's, or the top document's that the guard judged): loading them
  // lets the guard see the top document's own, and a frame's goes nowhere.
  const std::array<std::string_view, 4> schemes = {kStoppedScheme, "mailto", "tel",
                                                   kDeepLinkScheme};
  for (const std::string_view scheme : schemes) {
    webkit_web_context_register_uri_scheme(
        context, std::string(scheme).c_str(),
        +[](WebKitURISchemeRequest* request, gpointer) {
          GError* error = g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                                              "stopped before it was sent");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
        },
        nullptr, nullptr);
  }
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
            if (url == nullptr) {
              return FALSE;
            }
            if (s->guarded && judged_by_the_guard(url, gesture)) {
              if (gesture) {
                s->gestures.emplace_back(url);
                if (s->gestures.size() > kGesturesKept) {
                  s->gestures.pop_front();
                }
              }
              return FALSE;
            }
            if (!s->guarded && is_web(url)) {
              s->shell->note_missing_guard();
            }
            if (!s->shell->cancels({.label = s->label, .url = url, .user_gesture = gesture})) {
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
            const char* url =
                webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE ||
                url == nullptr || !s->shell->cancels(top_document_request(s, url))) {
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
  // The document that asks for a load is the one last committed: an address the page changes
  // by itself (the history API) keeps its origin.
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer d) {
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       const char* uri = webkit_web_view_get_uri(view);
                       static_cast<SignalData*>(d)->document = uri != nullptr ? uri : "";
                     }
                   }),
                   data);
  // The guard's word that it watches the view's page, and a top-level load it stopped, whose
  // address goes where the policy says. Only the extension sends such messages; a page's script
  // cannot.
  g_signal_connect(
      view, "user-message-received",
      G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* message, gpointer d) -> gboolean {
        auto* s = static_cast<SignalData*>(d);
        const char* name = webkit_user_message_get_name(message);
        if (g_strcmp0(name, kGuardedMessage) == 0) {
          s->guarded = true;
          return TRUE;
        }
        GVariant* parameters = webkit_user_message_get_parameters(message);
        if (g_strcmp0(name, kLeavesTheWindowMessage) != 0 || parameters == nullptr ||
            !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
          return FALSE;
        }
        (void)s->shell->cancels(top_document_request(s, g_variant_get_string(parameters, nullptr)));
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
            !is_web(url)) {
          return FALSE;
        }
        // Cancelled by the network layer (a host whose certificate was refused, asked again):
        // no error page either, the window keeps its document.
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
            s->shell->cancels(top_document_request(s, url))) {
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
