#include "platform/gtk/gtk_shell.h"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/host/page_scripts.h"
#include "core/service/build_config.h"
#include "core/service/service.h"
#include "core/util/ui_thread.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/find_bar.h"
#include "platform/gtk/page_messages.h"
#include "platform/gtk/process_memory.h"
#include "platform/gtk/resize_edges.h"

namespace qor::gtk {

namespace {

std::string engine_dir(const char* base, std::string_view leaf) {
  return (std::filesystem::path(base) / build::kAppId / leaf).string();
}

void apply_background(GtkWindow* window, const Rgba& color) {
  GtkCssProvider* css = gtk_css_provider_new();
  char rule[96];
  std::snprintf(rule, sizeof rule, "window { background-color: rgba(%d,%d,%d,%.3f); }", color.r,
                color.g, color.b, color.a / 255.0);
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The engine's pattern for the documents of an origin. Its patterns match scheme and host but
// know no port: the script itself checks the whole origin again.
std::string document_pattern(const std::string& origin) {
  GUri* uri = g_uri_parse(origin.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return origin + "/*";
  }
  const std::string host = g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "";
  std::string pattern = std::string(g_uri_get_scheme(uri)) + "://" +
                        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + "/*";
  g_uri_unref(uri);
  return pattern;
}

// `origins` (may be empty: every document) limit the documents the script is injected into. The
// manager keeps the script's content, not the handle: keep the handle to remove it later.
std::shared_ptr<WebKitUserScript> add_top_frame_script(
    WebKitUserContentManager* scripts, const std::string& source,
    const std::vector<std::string>& origins = {}) {
  std::vector<std::string> patterns;
  std::vector<const char*> allow;
  for (const auto& origin : origins) {
    patterns.push_back(document_pattern(origin));
  }
  for (const auto& pattern : patterns) {
    allow.push_back(pattern.c_str());
  }
  allow.push_back(nullptr);
  std::shared_ptr<WebKitUserScript> script(
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             origins.empty() ? nullptr : allow.data(), nullptr),
      webkit_user_script_unref);
  webkit_user_content_manager_add_script(scripts, script.get());
  return script;
}

// Lets the view's timers run at full rate while its window is hidden.
void keep_timers_when_hidden(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), "HiddenPageDOMTimerThrottling") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// Our own small pages (player, toasts) draw a few boxes of text: software painting is enough,
// and the web process they share then holds no graphics context or compositing buffers. The
// site's view keeps the engine's defaults.
void use_light_rendering(WebKitSettings* settings) {
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
}

// `related` (nullable) shares its web process with the new view.
WebKitWebView* new_view(WebKitWebContext* context, WebKitWebView* related, const WindowSpec& spec) {
  // Each view gets its own script set: the init script (added by the caller) carries per-window
  // data.
  GObjectPtr<WebKitUserContentManager> scripts(webkit_user_content_manager_new());
  add_top_frame_script(scripts.get(), invoke_script());
  // Media may start without a user gesture (the hidden player has none to give).
  GObjectPtr<WebKitWebsitePolicies> policies(
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  auto* view = WEBKIT_WEB_VIEW(
      related != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                         scripts.get(), "website-policies", policies.get(), nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                         scripts.get(), "website-policies", policies.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (spec.background_timers) {
    keep_timers_when_hidden(settings);
  }
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (std::holds_alternative<AssetPage>(spec.content)) {
    use_light_rendering(settings);
  }
  if (spec.user_agent) {
    webkit_settings_set_user_agent(settings, spec.user_agent->c_str());
  }
  const GdkRGBA background{spec.background.r / 255.0, spec.background.g / 255.0,
                           spec.background.b / 255.0, spec.background.a / 255.0};
  webkit_web_view_set_background_color(view, &background);
  return view;
}

// Toast windows: see-through, above the others, out of the taskbar and pager, of a fixed size,
// and never taking the focus (the notification type hint keeps window managers from giving it).
void apply_toast_attributes(GtkWindow* window, WebKitWebView* view, const WindowSpec& spec) {
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba != nullptr) {
      gtk_widget_set_visual(GTK_WIDGET(window), rgba);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  }
  if (spec.always_on_top) {
    gtk_window_set_keep_above(window, TRUE);
  }
  if (spec.skip_taskbar) {
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  }
  if (!spec.resizable) {
    gtk_window_set_resizable(window, FALSE);
    // A fixed-size window takes its content's size: the view asks for the inner size.
    gtk_widget_set_size_request(GTK_WIDGET(view), spec.inner_size.width, spec.inner_size.height);
  }
  if (!spec.accepts_focus) {
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
  }
}

// The monitor toasts go to: the primary one, or, where none is set, the one that holds the
// desktop's origin.
GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return nullptr;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  return monitor != nullptr ? monitor : gdk_display_get_monitor_at_point(display, 0, 0);
}

// On Wayland a window is placed by the compositor and takes the focus when it maps: a window that
// must do neither is a layer surface over everything else, anchored to the primary monitor's
// bottom-right corner, which keyboard input never reaches. Its place is then its margins.
void make_overlay_surface(GtkWindow* window) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, build::kAppId.data());
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_monitor(window, primary_monitor());
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_BOTTOM, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
}

// The default icon reaches every window of the process: the shell's, and the dialogs the engine
// opens by itself. Without it a window shows the window manager's generic picture.
void use_application_icon() {
  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_resource(kAppIconResource, &error);
  if (icon == nullptr) {
    std::fprintf(stderr, "the application icon cannot be loaded: %s\n", error->message);
    g_error_free(error);
    return;
  }
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

}  // namespace

GtkShell::GtkShell(GtkApplication* app, const Environment& env, UiDispatcher& ui)
    : app_(app),
      env_(env),
      ipc_([this](WebKitWebView* view) { return label_of(view); }, invoke_hook_, ui) {
  use_application_icon();
}

GtkShell::~GtkShell() {
  // The destroy handlers still reach this shell: detach the map and the hook first.
  hook_ = nullptr;
  if (asset_process_view_ != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(asset_process_view_),
                                 reinterpret_cast<gpointer*>(&asset_process_view_));
  }
  for (const auto& [label, timer] : reload_timers_) {
    g_source_remove(timer);
  }
  reload_timers_.clear();
  const auto windows = std::move(windows_);
  windows_.clear();
  for (const auto& [label, window] : windows) {
    gtk_widget_destroy(GTK_WIDGET(window.window));
  }
}

WebKitWebContext* GtkShell::context() {
  if (context_) {
    return context_.get();
  }
  GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", engine_dir(g_get_user_data_dir(), "webview").c_str(),
      "base-cache-directory", engine_dir(g_get_user_cache_dir(), "webview").c_str(), nullptr));
  // Loopback and the service alike are reached directly, whatever https_proxy says.
  webkit_website_data_manager_set_network_proxy_settings(
      data.get(), WEBKIT_NETWORK_PROXY_MODE_NO_PROXY, nullptr);
  context_.reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr)));
  register_asset_scheme(context_.get());
  // Without the extension (the sanitizer build has none) nothing reports typing, so the
  // dictionaries are loaded at once.
  if (!load_navigation_guard(context_.get())) {
    check_spelling();
  }
  ipc_.register_on(context_.get());
  if (downloads_ != nullptr) {
    downloads_->watch(context_.get(), [this](WebKitWebView* view) { return label_of(view); });
  }
  if (const auto ca = service::dev_ca_file(env_)) {
    dev_trust_ = std::make_unique<DevTrust>(*ca);
  }
  return context_.get();
}

Result<void> GtkShell::create_window(const WindowSpec& spec) {
  QOR_ASSERT_UI_THREAD();
  if (windows_.contains(spec.label)) {
    return fail("a window labelled `" + spec.label + "` already exists");
  }
  // Demo and test builds only: lets a test see what happens when no toast window can be made.
  if (build::kDevBuild && std::string_view(spec.label).starts_with("toast-") &&
      env_.get("QOR_DEV_FAIL_TOAST_WINDOWS")) {
    return fail("toast windows are turned off for this test");
  }
  // The embedded pages (player, toasts) share one web process; the site keeps its own.
  const bool asset = std::holds_alternative<AssetPage>(spec.content);
  WebKitWebView* view = new_view(context(), asset ? asset_process_view_ : nullptr, spec);
  if (asset && asset_process_view_ == nullptr) {
    asset_process_view_ = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&asset_process_view_));
  }
  if (dev_trust_) {
    dev_trust_->watch(view);
  }
  GtkWindow* window = GTK_WINDOW(gtk_application_window_new(app_));
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.inner_size.width, spec.inner_size.height);
  gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
  // Window managers and tests tell the client's windows apart by their role.
  gtk_window_set_role(window, spec.label.c_str());
  apply_background(window, spec.background);
  apply_toast_attributes(window, view, spec);
  if (!spec.accepts_focus && gtk_layer_is_supported()) {
    make_overlay_surface(window);
  }
  if (spec.resizable && !spec.decorations) {
    add_resize_edges(window);
  }
  if (spec.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view), spec.min_inner_size->width,
                                spec.min_inner_size->height);
  }
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  GtkWidget* find_bar = find_bar_new(GTK_OVERLAY(overlay), view);
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_widget_show(overlay);
  webkit_web_view_set_zoom_level(view, spec.zoom);

  auto* data = new SignalData{this, spec.label};
  // A crashed web process leaves a blank view: load the page again, after a growing wait.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer d) {
                     auto* s = static_cast<SignalData*>(d);
                     // The next web process announces its own guard.
                     s->guarded = false;
                     s->shell->on_web_process_ended(s->label);
                   }),
                   data);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer d) {
                     if (event == WEBKIT_LOAD_FINISHED) {
                       auto* s = static_cast<SignalData*>(d);
                       s->shell->dispatch(s->label, WindowEvent::Loaded);
                     }
                   }),
                   data);
  g_signal_connect(
      window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
        auto* s = static_cast<SignalData*>(d);
        return s->shell->dispatch(s->label, WindowEvent::CloseRequested) == CloseResponse::Cancel;
      }),
      data);
  g_signal_connect(window, "focus-in-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* s = static_cast<SignalData*>(d);
                     s->shell->dispatch(s->label, WindowEvent::Focused);
                     return FALSE;
                   }),
                   data);
  g_signal_connect(window, "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer d) -> gboolean {
                     auto* s = static_cast<SignalData*>(d);
                     s->shell->dispatch(s->label, WindowEvent::Unfocused);
                     return FALSE;
                   }),
                   data);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
        auto* s = static_cast<SignalData*>(d);
        s->shell->forget(s->label);
        s->shell->dispatch(s->label, WindowEvent::Destroyed);
      }),
      data, [](gpointer d, GClosure*) { delete static_cast<SignalData*>(d); }, G_CONNECT_DEFAULT);

  GtkDownloads::watch_view(view);
  watch_navigation(view, data);
  watch_typing(view);
  watch_keys(window, view, data);
  watch_context_menu(view, data);
  if (permissions_ != nullptr) {
    permissions_->watch(view, spec.label);
  }
  watch_page_messages(view, spec);
  Window entry{.window = window,
               .view = view,
               .find_bar = find_bar,
               .init_script_origins = spec.init_script_origins};
  if (spec.init_script) {
    entry.init_script = add_top_frame_script(webkit_web_view_get_user_content_manager(view),
                                             *spec.init_script, spec.init_script_origins);
  }
  windows_.emplace(spec.label, std::move(entry));
  const std::string url = std::visit(
      [](const auto& content) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(content)>, RemotePage>) {
          return content.url;
        } else {
          return asset_url(content.file);
        }
      },
      spec.content);
  webkit_web_view_load_uri(view, url.c_str());

  if (spec.visible) {
    if (spec.focused) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(GTK_WIDGET(window));
    }
  }
  return {};
}

bool GtkShell::has_window(std::string_view label) const {
  QOR_ASSERT_UI_THREAD();
  return windows_.contains(label);
}

Result<void> GtkShell::on_window(std::string_view label,
                                 const std::function<void(const Window&)>& op) const {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  op(*window);
  return {};
}

Result<GtkShell::Window> GtkShell::find(std::string_view label) const {
  QOR_ASSERT_UI_THREAD();
  const auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("no window labelled `" + std::string(label) + "`");
  }
  return it->second;
}

Result<void> GtkShell::navigate(std::string_view label, std::string_view url) {
  return on_window(label, [this, label, &url](const Window& w) {
    end_crash_wait(label);
    webkit_web_view_load_uri(w.view, std::string(url).c_str());
  });
}

Result<void> GtkShell::show(std::string_view label) {
  return on_window(label, [this, label](const Window& w) {
    gtk_widget_show(GTK_WIDGET(w.window));
    // A view that stopped reloading after its crashes is tried again when something asks for
    // it: the tray, a deep link, a toast's click.
    const auto crashes = crashes_.find(label);
    if (crashes != crashes_.end() && crashes->second.reload_when_shown()) {
      end_crash_wait(label);
      webkit_web_view_reload(w.view);
    }
  });
}

Result<void> GtkShell::hide(std::string_view label) {
  return on_window(label, [](const Window& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
}

Result<void> GtkShell::focus(std::string_view label) {
  return on_window(label, [this](const Window& w) {
    if (!startup_id_.empty()) {
      // The display's own startup id is what presenting a window activates it with.
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
      if (GDK_IS_WAYLAND_DISPLAY(display)) {
        gdk_wayland_display_set_startup_notification_id(display, startup_id_.c_str());
      } else if (GDK_IS_X11_DISPLAY(display)) {
        gdk_x11_display_set_startup_notification_id(display, startup_id_.c_str());
      }
      startup_id_.clear();
    }
    gtk_window_present(w.window);
  });
}

Result<void> GtkShell::unminimize(std::string_view label) {
  return on_window(label, [](const Window& w) { gtk_window_deiconify(w.window); });
}

Result<void> GtkShell::set_title(std::string_view label, std::string_view title) {
  return on_window(label, [&title](const Window& w) {
    gtk_window_set_title(w.window, std::string(title).c_str());
  });
}

Result<void> GtkShell::minimize(std::string_view label) {
  return on_window(label, [](const Window& w) { gtk_window_iconify(w.window); });
}

Result<void> GtkShell::maximize(std::string_view label) {
  return on_window(label, [](const Window& w) { gtk_window_maximize(w.window); });
}

Result<void> GtkShell::unmaximize(std::string_view label) {
  return on_window(label, [](const Window& w) { gtk_window_unmaximize(w.window); });
}

Result<bool> GtkShell::is_maximized(std::string_view label) const {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  return gtk_window_is_maximized(window->window) != FALSE;
}

Result<void> GtkShell::start_drag(std::string_view label) {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window->window)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) {
    return fail("no pointer device");
  }
  // A press already released (a quick click, the first of a double click) moves nothing: a move
  // started now would take the next click away from the page.
  GdkModifierType buttons{};
  gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(window->window)), nullptr,
                       &buttons);
  if ((buttons & GDK_BUTTON1_MASK) == 0) {
    return {};
  }
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window->window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
  return {};
}

Result<void> GtkShell::eval_script(std::string_view label, std::string_view script) {
  return on_window(label, [&script](const Window& w) {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

Result<void> GtkShell::call_script(std::string_view label, std::string_view body,
                                   const std::string& json) {
  return on_window(label, [&body, &json](const Window& w) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "json", "s", json.c_str());
    GVariant* const sunk = g_variant_ref_sink(g_variant_dict_end(&arguments));
    webkit_web_view_call_async_javascript_function(w.view, body.data(),
                                                   static_cast<gssize>(body.size()), sunk, nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    g_variant_unref(sunk);
  });
}

Result<void> GtkShell::set_init_script(std::string_view label, std::string_view script) {
  QOR_ASSERT_UI_THREAD();
  const auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("no window labelled `" + std::string(label) + "`");
  }
  Window& window = it->second;
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(window.view);
  if (window.init_script) {
    webkit_user_content_manager_remove_script(scripts, window.init_script.get());
  }
  window.init_script =
      add_top_frame_script(scripts, std::string(script), window.init_script_origins);
  return {};
}

Result<std::string> GtkShell::current_url(std::string_view label) const {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  const char* uri = webkit_web_view_get_uri(window->view);
  return std::string(uri != nullptr ? uri : "");
}

bool GtkShell::places_toast_windows() const {
  return GDK_IS_X11_DISPLAY(gdk_display_get_default()) || gtk_layer_is_supported();
}

Result<void> GtkShell::move(std::string_view label, int x, int y) {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  if (!gtk_layer_is_layer_window(window->window)) {
    gtk_window_move(window->window, x, y);
    return {};
  }
  // The distance of the window's far corner from the work area's: the compositor measures the
  // margins from the edges of its own work area, which it does not show its clients.
  const auto area = primary_work_area();
  const auto size = outer_size(label);
  if (!area || !size) {
    return fail("the toast's corner is unknown");
  }
  gtk_layer_set_margin(window->window, GTK_LAYER_SHELL_EDGE_RIGHT,
                       area->x + area->width - x - size->width);
  gtk_layer_set_margin(window->window, GTK_LAYER_SHELL_EDGE_BOTTOM,
                       area->y + area->height - y - size->height);
  return {};
}

Result<Size> GtkShell::outer_size(std::string_view label) const {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  // The requested size, and the frame once there is one. Until the window system has configured
  // a newly mapped window its frame can read as a few pixels: never smaller than the request.
  int width = 0;
  int height = 0;
  gtk_window_get_size(window->window, &width, &height);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(GTK_WIDGET(window->window), nullptr, &natural);
  Size size{std::max(width, natural.width), std::max(height, natural.height)};
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window->window));
  if (gdk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window->window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    size = Size{std::max(size.width, frame.width), std::max(size.height, frame.height)};
  }
  return size;
}

std::optional<Rect> GtkShell::primary_work_area() const {
  QOR_ASSERT_UI_THREAD();
  GdkMonitor* monitor = primary_monitor();
  if (monitor == nullptr) {
    return std::nullopt;
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return Rect{area.x, area.y, area.width, area.height};
}

Result<bool> GtkShell::is_visible_and_focused(std::string_view label) const {
  auto window = find(label);
  if (!window) {
    return fail(window.error());
  }
  GtkWidget* widget = GTK_WIDGET(window->window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const bool iconified =
      gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return gtk_widget_get_visible(widget) && !iconified && gtk_window_is_active(window->window);
}

Result<void> GtkShell::close(std::string_view label) {
  return on_window(label, [](const Window& w) {
    // Hidden now, destroyed from the loop: the call may come from a request of the view itself,
    // which is answered after this returns.
    gtk_widget_hide(GTK_WIDGET(w.window));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer window) -> gboolean {
          gtk_widget_destroy(GTK_WIDGET(window));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(w.window), g_object_unref);
  });
}

void GtkShell::give_back_free_memory() {
  QOR_ASSERT_UI_THREAD();
  // After the loop's pending work, so a window closed just before is already gone.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer) -> gboolean {
        trim_heap();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

void GtkShell::exit(int code) {
  QOR_ASSERT_UI_THREAD();
  exit_code_ = code;
  g_application_quit(G_APPLICATION(app_));
}

void GtkShell::set_window_event_hook(WindowEventHook hook) { hook_ = std::move(hook); }

void GtkShell::set_invoke_hook(InvokeHook hook) { invoke_hook_ = std::move(hook); }

void GtkShell::set_navigation_hook(NavigationHook hook) { navigation_hook_ = std::move(hook); }

void GtkShell::set_new_window_hook(NewWindowHook hook) { new_window_hook_ = std::move(hook); }

void GtkShell::set_load_failure_hook(LoadFailureHook hook) { load_failure_hook_ = std::move(hook); }

std::string GtkShell::label_of(WebKitWebView* view) const {
  for (const auto& [label, window] : windows_) {
    if (window.view == view) {
      return label;
    }
  }
  return {};
}

void GtkShell::watch_page_messages(WebKitWebView* view, const WindowSpec& spec) {
  if (spec.message_commands.empty()) {
    return;
  }
  listen_for_page_messages(
      webkit_web_view_get_user_content_manager(view), spec.message_commands,
      [this, label = spec.label](std::string_view command, std::string arguments) {
        const auto window = find(label);
        if (window && invoke_hook_) {
          // The page reads no answer of a message's.
          invoke_hook_(page_message_call(window->view, label, command, std::move(arguments)),
                       [](const InvokeOutcome&) {});
        }
      });
}

void GtkShell::forget(const std::string& label) {
  windows_.erase(label);
  crashes_.erase(label);
  if (const auto timer = reload_timers_.extract(label)) {
    g_source_remove(timer.mapped());
  }
}

void GtkShell::on_web_process_ended(const std::string& label) {
  const std::uint32_t wait_ms = crashes_[label].on_crash(g_get_monotonic_time());
  if (reload_timers_.contains(label)) {
    return;
  }
  struct Reload {
    GtkShell* shell;
    std::string label;
  };
  reload_timers_[label] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, wait_ms,
      [](gpointer d) -> gboolean {
        auto* reload = static_cast<Reload*>(d);
        reload->shell->reload_timers_.erase(reload->label);
        if (auto window = reload->shell->find(reload->label)) {
          reload->shell->end_crash_wait(reload->label);
          webkit_web_view_reload(window->view);
        }
        return G_SOURCE_REMOVE;
      },
      new Reload{this, label}, [](gpointer d) { delete static_cast<Reload*>(d); });
}

void GtkShell::end_crash_wait(std::string_view label) {
  if (const auto crashes = crashes_.find(label); crashes != crashes_.end()) {
    crashes->second.on_load();
  }
  if (const auto timer = reload_timers_.find(label); timer != reload_timers_.end()) {
    g_source_remove(timer->second);
    reload_timers_.erase(timer);
  }
}

CloseResponse GtkShell::dispatch(const std::string& label, WindowEvent event) {
  QOR_ASSERT_UI_THREAD();
  return hook_ ? hook_(label, event) : CloseResponse::Allow;
}

}  // namespace qor::gtk
