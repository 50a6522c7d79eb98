// Composition root: builds the GTK platform and the host, runs the start-up sequence once the
// application is registered, and runs the event loop until the host asks to exit.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/commands/command_table.h"
#include "core/context/host.h"
#include "core/context/offline_page.h"
#include "core/host/startup.h"
#include "core/host/window_events.h"
#include "core/host/window_keys.h"
#include "core/links/deep_links.h"
#include "core/links/navigation_policy.h"
#include "core/runtime/asio_runtime.h"
#include "core/service/build_config.h"
#include "core/util/ui_thread.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/ayatana_tray.h"
#include "platform/gtk/gio_notifier.h"
#include "platform/gtk/gio_opener.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_permissions.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/linux_environment.h"
#include "platform/gtk/linux_launcher.h"
#include "platform/gtk/linux_paths.h"
#include "platform/gtk/network_watch.h"
#include "platform/gtk/packagekit_installer.h"
#include "platform/gtk/process_memory.h"
#include "platform/gtk/renderer.h"
#include "platform/gtk/x11_hotkeys.h"
#include "platform/gtk/xdg_autostart.h"
#include "platform/gtk/xdg_scheme_registry.h"

namespace {

struct App {
  qor::Host host;
  qor::gtk::GtkShell& shell;
  bool started = false;
  int status = 0;
};

std::vector<std::string> arguments_of(GApplicationCommandLine* command_line) {
  int argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> arguments(argv, argv + argc);
  g_strfreev(argv);
  return arguments;
}

// The platform data's key for the launch's activation token (GLib's own name for it).
constexpr char kActivationToken[] = "activation-token";

// The application, handing the running instance the activation token of a later start along with
// its command line. Launchers on Wayland give the token as XDG_ACTIVATION_TOKEN, those on X11 (and
// GLib's own launches) as DESKTOP_STARTUP_ID, which GTK 3 reads for a first start's window only.
GType application_type() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "QorApplication", sizeof(GtkApplicationClass),
      [](gpointer klass, gpointer) {
        G_APPLICATION_CLASS(klass)->add_platform_data = [](GApplication* application,
                                                           GVariantBuilder* builder) {
          G_APPLICATION_CLASS(g_type_class_peek(GTK_TYPE_APPLICATION))
              ->add_platform_data(application, builder);
          for (const char* variable : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
            const char* token = g_getenv(variable);
            if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
              g_variant_builder_add(builder, "{sv}", kActivationToken, g_variant_new_string(token));
              return;
            }
          }
        };
      },
      sizeof(GtkApplication), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// Runs in the first process for its own command line and for every later start's, which GIO
// forwards here and then ends with the status returned.
int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                    gpointer data) {
  auto* app = static_cast<App*>(data);
  const auto arguments = arguments_of(command_line);
  // The window the start brings forward is presented with the launch's token: the desktop then
  // lets it come forward over the window of the application the user launched from.
  if (GVariant* platform = g_application_command_line_get_platform_data(command_line)) {
    const char* token = nullptr;
    if (g_variant_lookup(platform, kActivationToken, "&s", &token)) {
      app->shell.present_next_with(token);
    }
    g_variant_unref(platform);
  }
  if (app->started) {
    qor::handle_launch_arguments(app->host, arguments);
    return 0;
  }
  app->started = true;
  // Taken: no program the client starts inherits it.
  g_unsetenv("XDG_ACTIVATION_TOKEN");
  if (auto started = qor::run_startup(app->host, arguments); !started) {
    app->status = qor::kStartupFailedStatus;
    g_application_quit(application);
    return qor::kStartupFailedStatus;
  }
  // A tray client keeps running with every window hidden.
  g_application_hold(application);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qor::gtk::share_one_heap();
  qor::bind_ui_thread();
  qor::gtk::choose_web_renderer();
  qor::gtk::register_embedded_assets();
  const std::string app_id(qor::build::kAppId);
  // The windows' class is the application id, as the desktop entries' StartupWMClass says: the
  // desktop then groups them under the entry's name and icon.
  g_set_prgname(app_id.c_str());
  auto* application =
      GTK_APPLICATION(g_object_new(application_type(), "application-id", app_id.c_str(), "flags",
                                   G_APPLICATION_HANDLES_COMMAND_LINE, nullptr));

  qor::gtk::LinuxEnvironment env;
  qor::gtk::LinuxPaths paths;
  qor::gtk::GtkDispatcher ui;
  qor::gtk::GtkShell shell(application, env, ui);
  qor::SystemClock clock;
  qor::gtk::AyatanaTray tray(std::filesystem::path(g_get_user_runtime_dir()) / app_id);
  qor::gtk::X11Hotkeys hotkeys;
  qor::gtk::XdgAutostart login_item;
  qor::AsioRuntime runtime;
  qor::gtk::GioNotifier notifier(G_APPLICATION(application));
  qor::gtk::GioOpener opener;
  qor::gtk::GtkDownloads downloads(notifier, opener);
  shell.set_downloads(downloads);
  qor::gtk::XdgSchemeRegistry schemes;
  qor::gtk::LinuxLauncher launcher;
  qor::gtk::PackageKitInstaller installer;
  App app{.host = {shell, ui, paths, env, clock, tray, hotkeys, login_item, runtime, notifier,
                   opener, schemes, launcher, installer, nullptr},
          .shell = shell};
  qor::gtk::GtkPermissions permissions(app.host);
  shell.set_permissions(&permissions);
  shell.set_window_event_hook([&app](std::string_view label, qor::WindowEvent event) {
    return qor::on_window_event(app.host, label, event);
  });

  shell.set_invoke_hook([&app](const qor::Invocation& call, const qor::Reply& reply) {
    qor::invoke_command(app.host, call, reply);
  });

  shell.set_navigation_hook([&app](const qor::Shell::NavigationRequest& request) {
    return qor::decide_navigation(app.host, request);
  });
  shell.set_new_window_hook(
      [&app](std::string_view label, std::string_view url, bool user_gesture) {
        qor::on_new_window_request(app.host, label, url, user_gesture);
      });
  shell.set_load_failure_hook(
      [&app](std::string_view label, std::string_view url, qor::LoadFailure failure) {
        return qor::on_load_failed(app.host, label, url, failure);
      });
  shell.set_key_hook([&app](std::string_view label, const qor::KeyChord& chord, bool before_page) {
    return qor::on_window_key(app.host, label, chord, before_page);
  });
  // The user chose the menu's item.
  shell.set_open_outside_hook([&app](std::string_view /*label*/, std::string_view url) {
    (void)qor::open_outside(app.host, url, true);
  });
  const qor::gtk::NetworkWatch network([&app] { qor::retry_offline_now(app.host); });

  g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), &app);
  const int status = g_application_run(G_APPLICATION(application), argc, argv);
  // The tasks use the host and its state: they end, and what they left suspended is destroyed,
  // before either goes (`app` is destroyed before `runtime` at the return).
  runtime.stop();
  g_object_unref(application);
  // After an installed update: the new program, once this process is no longer the instance.
  installer.start_pending_program(app_id);
  const int ended = app.status != 0 ? app.status : status != 0 ? status : shell.exit_code();
  if (ended == qor::kStartupFailedStatus) {
    std::fprintf(stderr, "error while running %s\n", std::string(qor::build::kProductName).c_str());
  }
  return ended;
}
