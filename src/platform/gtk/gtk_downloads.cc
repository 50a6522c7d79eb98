#include "platform/gtk/gtk_downloads.h"

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>

#include "core/downloads/download_names.h"
#include "core/downloads/download_notices.h"
#include "core/downloads/download_policy.h"

namespace qor::gtk {
namespace {

constexpr const char* kTrailKey = "qor-download-trail";
// How many of a view's latest navigations are remembered for the downloads they may become.
constexpr std::size_t kTrailLength = 16;
// The progress notification changes at most this often.
constexpr gint64 kProgressIntervalUs = G_USEC_PER_SEC;
// "name (1).ext" up to this number before giving up.
constexpr unsigned kMostAttempts = 1000;

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// The private folder a download is written in, inside the download folder.
constexpr const char* kWorkspaceTemplate = ".qor-download-XXXXXX";

// What the engine told of a view's navigation to an address before it turned into a download.
struct Step {
  bool user_gesture = false;
  bool top_document = false;
  // The user's click or key press the gesture came from, by number (0: none the view saw).
  unsigned input = 0;
};

// The view's latest navigations by address, kept on the view itself.
struct Trail {
  std::map<std::string, Step, std::less<>> steps;
  std::deque<std::string> order;
  // Clicks and key presses the view received, and the last of them that let a download through.
  unsigned inputs = 0;
  unsigned spent_input = 0;

  Step& at(std::string_view url) {
    auto [it, added] = steps.try_emplace(std::string(url));
    if (added) {
      order.emplace_back(url);
      if (order.size() > kTrailLength) {
        steps.erase(order.front());
        order.pop_front();
      }
    }
    return it->second;
  }

  Step find(std::string_view url) const {
    const auto it = steps.find(url);
    return it != steps.end() ? it->second : Step{};
  }
};

std::string_view uri_of(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  return uri != nullptr ? uri : "";
}

Trail& trail_of(WebKitWebView* view) {
  auto* trail = static_cast<Trail*>(g_object_get_data(G_OBJECT(view), kTrailKey));
  if (trail == nullptr) {
    trail = new Trail;
    g_object_set_data_full(G_OBJECT(view), kTrailKey, trail,
                           [](gpointer t) { delete static_cast<Trail*>(t); });
  }
  return *trail;
}

std::filesystem::path download_folder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder != nullptr ? folder : g_get_home_dir();
}

// Creates an empty file under the name or the first free numbered one, so that no other
// download (of this client or another program) takes it before the download is moved there.
std::optional<std::filesystem::path> reserve_file(const std::filesystem::path& folder,
                                                  const std::string& name) {
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    return std::nullopt;
  }
  for (unsigned attempt = 0; attempt < kMostAttempts; ++attempt) {
    std::filesystem::path path = folder / numbered_download_name(name, attempt);
    const int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      close(fd);
      return path;
    }
    if (errno != EEXIST) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// A new owner-only folder inside the download folder (on its file system, so the finished file
// moves out by a rename). The engine writes the download and its partial file ("<name>.wkdownload",
// which it opens without caring for links) there, where nobody can have planted anything.
std::optional<std::filesystem::path> make_workspace(const std::filesystem::path& folder) {
  std::string workspace = (folder / kWorkspaceTemplate).string();
  if (g_mkdtemp_full(workspace.data(), 0700) == nullptr) {
    return std::nullopt;
  }
  return workspace;
}

void remove_workspace(const std::filesystem::path& workspace) {
  std::error_code ignored;
  std::filesystem::remove_all(workspace, ignored);
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri != nullptr ? uri : "";
  g_free(uri);
  return text;
}

// The file manager shows the file selected in its folder; without one on the bus the folder is
// opened by the system opener.
void show_in_folder(Opener& opener, const std::filesystem::path& path) {
  struct Call {
    Opener& opener;
    std::string folder;
  };
  std::string folder = file_uri(path.parent_path());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) {
    (void)opener.open(folder);
    return;
  }
  const std::string uri = file_uri(path);
  const std::array<const char*, 2> items{uri.c_str(), nullptr};
  g_dbus_connection_call(
      bus, kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
      g_variant_new("(^ass)", items.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply != nullptr) {
          g_variant_unref(reply);
          return;
        }
        g_error_free(error);
        (void)call->opener.open(call->folder);
      },
      new Call{opener, std::move(folder)});
  g_object_unref(bus);
}

}  // namespace

struct GtkDownloads::Active {
  Active(GtkDownloads& owner, WebKitDownload* download, std::string id)
      : owner(owner),
        download(WEBKIT_DOWNLOAD(g_object_ref(download))),
        id(std::move(id)),
        name(kDefaultDownloadName) {}
  ~Active() { g_signal_handlers_disconnect_by_data(download.get(), this); }
  Active(const Active&) = delete;
  Active& operator=(const Active&) = delete;

  void show(const DownloadNotice& notice, std::vector<NotificationButton> buttons = {}) {
    owner.notifier_.show(
        {.id = id, .title = notice.title, .body = notice.body, .buttons = std::move(buttons)});
  }

  void show_progress() {
    last_shown_us = g_get_monotonic_time();
    const guint64 total =
        webkit_uri_response_get_content_length(webkit_download_get_response(download.get()));
    // Pressing it after the end changes nothing: the engine has let the download go by then.
    std::shared_ptr<WebKitDownload> held(WEBKIT_DOWNLOAD(g_object_ref(download.get())),
                                         g_object_unref);
    show(download_progress_notice(name, webkit_download_get_received_data_length(download.get()),
                                  total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt),
         {{.label = std::string(kCancelDownloadButton),
           .on_press = [held] { webkit_download_cancel(held.get()); }}});
  }

  // Picks the file, or cancels the download when no file can be made.
  void decide(const char* suggested) {
    name = safe_download_name(suggested != nullptr ? suggested : "");
    const std::filesystem::path folder = download_folder();
    const auto reserved = reserve_file(folder, name);
    const auto made = reserved ? make_workspace(folder) : std::nullopt;
    if (!made) {
      std::fprintf(stderr, "no file can be made in the download folder for a download\n");
      if (reserved) {
        g_remove(reserved->c_str());
      }
      no_file = true;
      webkit_download_cancel(download.get());
      return;
    }
    path = *reserved;
    workspace = *made;
    name = path.filename().string();
    webkit_download_set_destination(download.get(), file_uri(workspace / name).c_str());
    show_progress();
  }

  // Drops whatever the download left.
  void clean_up() {
    if (!path.empty()) {
      g_remove(path.c_str());
      remove_workspace(workspace);
    }
  }

  void on_failed(const GError* error) {
    failed = true;
    clean_up();
    const bool cancelled =
        g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
    show(cancelled && !no_file ? download_cancelled_notice(name) : download_failed_notice(name));
  }

  void on_finished() {
    if (failed) {
      return;
    }
    // The whole file takes the place of the empty one that held its name.
    if (g_rename((workspace / name).c_str(), path.c_str()) != 0) {
      clean_up();
      show(download_failed_notice(name));
      return;
    }
    remove_workspace(workspace);
    Opener& opener = owner.opener_;
    const std::filesystem::path file = path;
    show(download_finished_notice(name),
         {{.label = std::string(kOpenDownloadButton),
           .on_press = [&opener, file] { (void)opener.open(file_uri(file)); }},
          {.label = std::string(kShowDownloadButton),
           .on_press = [&opener, file] { show_in_folder(opener, file); }}});
  }

  GtkDownloads& owner;
  GObjectPtr<WebKitDownload> download;
  std::string id;
  std::string name;
  std::filesystem::path path;
  // The private folder the engine writes in.
  std::filesystem::path workspace;
  gint64 last_shown_us = 0;
  bool failed = false;
  // Cancelled because no file could be made: a failure, not the user's choice.
  bool no_file = false;
};

GtkDownloads::GtkDownloads(Notifier& notifier, Opener& opener)
    : notifier_(notifier), opener_(opener) {}

GtkDownloads::~GtkDownloads() {
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_.get(), this);
  }
}

void GtkDownloads::watch(WebKitWebContext* context, LabelOf label_of) {
  context_.reset(WEBKIT_WEB_CONTEXT(g_object_ref(context)));
  label_of_ = std::move(label_of);
  g_signal_connect(context, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer self) {
                     static_cast<GtkDownloads*>(self)->on_started(download);
                   }),
                   this);
}

// Runs before the shell's own policy handler, which may end the emission: this one only notes.
void GtkDownloads::watch_view(WebKitWebView* view) {
  g_signal_connect(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision,
                     WebKitPolicyDecisionType type, gpointer) -> gboolean {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          Trail& trail = trail_of(view);
          Step& step = trail.at(uri_of(webkit_navigation_action_get_request(action)));
          step.user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
          step.input = trail.inputs;
        } else if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
          auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
          trail_of(view)
              .at(uri_of(webkit_response_policy_decision_get_request(response)))
              .top_document =
              webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
        }
        return FALSE;
      }),
      nullptr);
  // Each click or key press is numbered before the page sees it: the navigations it starts carry
  // its number, and one number lets one download through, however many it starts.
  for (const char* signal : {"button-press-event", "key-press-event", "touch-event"}) {
    g_signal_connect(view, signal, G_CALLBACK(+[](WebKitWebView* view, GdkEvent*, gpointer) {
                       ++trail_of(view).inputs;
                       return FALSE;
                     }),
                     nullptr);
  }
}

void GtkDownloads::on_started(WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string_view url = uri_of(request);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* referrer =
      headers != nullptr ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const std::string label = view != nullptr ? label_of_(view) : std::string();
  Trail* trail = view != nullptr ? &trail_of(view) : nullptr;
  const Step step = trail != nullptr ? trail->find(url) : Step{};
  const bool gesture_spent = trail == nullptr || step.input <= trail->spent_input;
  if (!may_download({.label = label,
                     .url = url,
                     .top_document = step.top_document,
                     .user_gesture = step.user_gesture,
                     .gesture_spent = gesture_spent,
                     .referrer = referrer != nullptr ? referrer : ""})) {
    std::fprintf(stderr, "a download the window `%s` may not start was refused\n", label.c_str());
    webkit_download_cancel(download);
    return;
  }
  if (step.user_gesture && !gesture_spent) {
    trail->spent_input = step.input;
  }
  auto active = std::make_unique<Active>(*this, download, "download-" + std::to_string(++last_id_));
  Active* data = active.get();
  active_.emplace(download, std::move(active));
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload*, const char* suggested, gpointer a) -> gboolean {
                     static_cast<Active*>(a)->decide(suggested);
                     return TRUE;
                   }),
                   data);
  g_signal_connect(download, "received-data", G_CALLBACK(+[](WebKitDownload*, guint64, gpointer a) {
                     auto* active = static_cast<Active*>(a);
                     if (!active->path.empty() &&
                         g_get_monotonic_time() - active->last_shown_us >= kProgressIntervalUs) {
                       active->show_progress();
                     }
                   }),
                   data);
  g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer a) {
                     static_cast<Active*>(a)->on_failed(error);
                   }),
                   data);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* download, gpointer a) {
                     auto* active = static_cast<Active*>(a);
                     active->on_finished();
                     active->owner.active_.erase(download);
                   }),
                   data);
}

}  // namespace qor::gtk
