// Shell on GTK 3 + WebKitGTK: each window is a GtkWindow holding one WebKitWebView. All views
// share one web context with the asset scheme, no proxy, and (demo builds) the extra CA. Every
// window of the process carries the application icon of the embedded bundle, which must be
// registered before the shell is made.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/ports/environment.h"
#include "core/ports/shell.h"
#include "core/ports/ui_dispatcher.h"
#include "platform/gtk/crash_backoff.h"
#include "platform/gtk/dev_tls.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_permissions.h"
#include "platform/gtk/ipc_scheme.h"

namespace qor::gtk {

class GtkShell final : public Shell {
 public:
  GtkShell(GtkApplication* app, const Environment& env, UiDispatcher& ui);
  ~GtkShell() override;

  Result<void> create_window(const WindowSpec& spec) override;
  bool has_window(std::string_view label) const override;
  Result<void> navigate(std::string_view label, std::string_view url) override;
  Result<void> show(std::string_view label) override;
  Result<void> hide(std::string_view label) override;
  Result<void> focus(std::string_view label) override;
  Result<void> unminimize(std::string_view label) override;
  Result<void> set_title(std::string_view label, std::string_view title) override;
  Result<void> minimize(std::string_view label) override;
  Result<void> maximize(std::string_view label) override;
  Result<void> unmaximize(std::string_view label) override;
  Result<bool> is_maximized(std::string_view label) const override;
  Result<void> start_drag(std::string_view label) override;
  Result<void> eval_script(std::string_view label, std::string_view script) override;
  Result<void> call_script(std::string_view label, std::string_view body,
                           const std::string& json) override;
  Result<void> set_init_script(std::string_view label, std::string_view script) override;
  Result<std::string> current_url(std::string_view label) const override;
  Result<void> reload(std::string_view label, bool bypass_cache) override;
  Result<void> go_through_history(std::string_view label, int steps) override;
  Result<void> set_zoom(std::string_view label, double zoom) override;
  Result<void> print(std::string_view label) override;
  Result<void> open_find_bar(std::string_view label) override;
  bool places_toast_windows() const override;
  Result<void> move(std::string_view label, int x, int y) override;
  Result<Size> outer_size(std::string_view label) const override;
  std::optional<Rect> primary_work_area() const override;
  Result<bool> is_visible_and_focused(std::string_view label) const override;
  Result<void> close(std::string_view label) override;
  void give_back_free_memory() override;
  void exit(int code) override;
  void set_window_event_hook(WindowEventHook hook) override;
  void set_invoke_hook(InvokeHook hook) override;
  void set_navigation_hook(NavigationHook hook) override;
  void set_new_window_hook(NewWindowHook hook) override;
  void set_load_failure_hook(LoadFailureHook hook) override;
  void set_key_hook(KeyHook hook) override;
  void set_open_outside_hook(OpenOutsideHook hook) override;

  // Who takes the views' downloads; set before the first window.
  void set_downloads(GtkDownloads& downloads) { downloads_ = &downloads; }
  // Answers the permission requests of every view made from now on.
  void set_permissions(GtkPermissions* permissions) { permissions_ = permissions; }

  // The next window focused is presented with the activation token (startup id) of the launch
  // that asked for it: the desktop then lets it come forward over the focused window of the
  // application the user launched from, which it refuses a window without one.
  void present_next_with(std::string startup_id) { startup_id_ = std::move(startup_id); }

  // The code passed to exit(), for the process to return.
  int exit_code() const { return exit_code_; }

 private:
  struct Window {
    GtkWindow* window;
    WebKitWebView* view;
    // The find bar over the view; it lives with the window.
    GtkWidget* find_bar;
    // The init script the view's content manager runs (none without one), and the origins it
    // runs for.
    std::shared_ptr<WebKitUserScript> init_script;
    std::vector<std::string> init_script_origins;
  };
  // Passed to the window's signal handlers; freed with the window.
  struct SignalData {
    GtkShell* shell;
    std::string label;
    // The view's web process announced its navigation guard.
    bool guarded = false;
    // The address of the document the view shows, as of its last commit.
    std::string document;
    // The addresses of the latest navigations the user's gesture started that the guard judges:
    // its word on one of them carries that gesture on.
    std::deque<std::string> gestures;
  };

  Result<Window> find(std::string_view label) const;
  // Runs the operation on the labelled window, or fails with the shell's text when there is none.
  Result<void> on_window(std::string_view label,
                         const std::function<void(const Window&)>& op) const;
  std::string label_of(WebKitWebView* view) const;
  WebKitWebContext* context();
  void forget(const std::string& label);
  void on_web_process_ended(const std::string& label);
  // The labelled view loads again (reloaded after a crash, or navigated): a reload still waiting
  // for its time is dropped and a pause after many crashes is over.
  void end_crash_wait(std::string_view label);
  CloseResponse dispatch(const std::string& label, WindowEvent event);
  void watch_navigation(WebKitWebView* view, SignalData* data);
  // Loads the web-process extension (web_process/navigation_guard.cc), which stops a top-level
  // load leaving the main window before its request is sent and reports typing; false when the
  // program has none beside it.
  static bool load_navigation_guard(WebKitWebContext* context);
  // Loads the spell-checking dictionaries, once.
  void check_spelling();
  void watch_typing(WebKitWebView* view);
  void watch_keys(GtkWindow* window, WebKitWebView* view, SignalData* data);
  void watch_context_menu(WebKitWebView* view, SignalData* data);
  // Opens the view's message channels for the commands its spec names (its own content manager
  // has them, no other view's).
  void watch_page_messages(WebKitWebView* view, const WindowSpec& spec);
  bool on_key(const std::string& label, const KeyChord& chord, bool before_page) const;
  static gboolean key_event(const GdkEventKey* event, const SignalData* data, bool before_page);
  // Asks the navigation hook; true when it cancels. The label is the request's.
  bool cancels(const NavigationRequest& request) const;
  // A load of the view's top document, asked about for the document it shows, with the gesture
  // that started its navigation.
  static NavigationRequest top_document_request(SignalData* data, const char* url);
  // Says once that a view's web process has no navigation guard.
  void note_missing_guard();

  GtkApplication* app_;
  const Environment& env_;
  GObjectPtr<WebKitWebContext> context_;
  std::unique_ptr<DevTrust> dev_trust_;
  std::map<std::string, Window, std::less<>> windows_;
  // A live view of an embedded page, for the next one to share its web process.
  WebKitWebView* asset_process_view_ = nullptr;
  std::map<std::string, CrashBackoff, std::less<>> crashes_;
  std::map<std::string, guint, std::less<>> reload_timers_;
  WindowEventHook hook_;
  InvokeHook invoke_hook_;
  NavigationHook navigation_hook_;
  NewWindowHook new_window_hook_;
  LoadFailureHook load_failure_hook_;
  KeyHook key_hook_;
  OpenOutsideHook open_outside_hook_;
  GtkPermissions* permissions_ = nullptr;
  IpcScheme ipc_;
  GtkDownloads* downloads_ = nullptr;
  bool spelling_on_ = false;
  bool missing_guard_noted_ = false;
  int exit_code_ = 0;
  std::string startup_id_;
};

}  // namespace qor::gtk
