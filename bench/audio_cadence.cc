// Cadence of the hidden player window: builds the real shell, the real relay and the real player
// page in a hidden window (as the client does), then prints
//   idle    how many take_audio_commands calls the page makes in 10 s with nothing queued (it
//           polls every 45 ms, and the host holds a call open while it has nothing to hand over);
//   latency from play_audio on the UI thread to the answer that hands the command to the page,
//           median and p99;
//   invoke  round trip of a call that answers at once (report_audio_state) as the player page
//           sees it: batches of sequential calls timed on the page clock
//           (bench/invoke_batches.js), p50 and p99 of the batch means per call, and of single
//           calls at that clock's resolution. The page hands its figures back inside a
//           report_audio_state call, which the bench keeps to itself.
// Needs an X display; bench/audio_cadence.py runs it in a private session.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/audio/relay.h"
#include "core/commands/command_table.h"
#include "core/context/host.h"
#include "core/context/window_labels.h"
#include "core/runtime/asio_runtime.h"
#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/ayatana_tray.h"
#include "platform/gtk/gio_notifier.h"
#include "platform/gtk/gio_opener.h"
#include "platform/gtk/gtk_dispatcher.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/linux_environment.h"
#include "platform/gtk/linux_launcher.h"
#include "platform/gtk/linux_paths.h"
#include "platform/gtk/packagekit_installer.h"
#include "platform/gtk/x11_hotkeys.h"
#include "platform/gtk/xdg_autostart.h"
#include "platform/gtk/xdg_scheme_registry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kWarmUp = std::chrono::seconds(3);
constexpr auto kIdleWindow = std::chrono::seconds(10);
constexpr int kPlays = 60;
constexpr int kInvokeBatches = 60;
constexpr int kInvokeBatchSize = 50;
constexpr std::string_view kInvokeFiguresKey = "benchInvokeFigures";

struct Bench {
  qor::Host* host = nullptr;
  GtkApplication* app = nullptr;
  Clock::time_point started = Clock::now();
  int idle_calls = 0;
  std::vector<double> latency_ms;
  Clock::time_point play_sent{};
  bool play_pending = false;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) {
    return 0;
  }
  std::ranges::sort(values);
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Sends one play request at a moment unrelated to the poll phase.
gboolean send_play(gpointer data) {
  auto* bench = static_cast<Bench*>(data);
  bench->play_sent = Clock::now();
  bench->play_pending = true;
  (void)qor::play_audio(*bench->host, {{"url", ""}});
  return G_SOURCE_REMOVE;
}

// Has the player page time its own invokes; the figures come back through on_invoke_figures.
void start_invoke_timing(Bench& bench) {
  gchar* source = nullptr;
  if (!g_file_get_contents(QOR_INVOKE_BATCHES_JS, &source, nullptr, nullptr)) {
    std::fprintf(stderr, "cannot read %s\n", QOR_INVOKE_BATCHES_JS);
    g_application_quit(G_APPLICATION(bench.app));
    return;
  }
  const std::string script =
      "(" + std::string(source) +
      ")(() => window.__qorInvoke(\"report_audio_state\", {audioState: {}}), " +
      std::to_string(kInvokeBatches) + ", " + std::to_string(kInvokeBatchSize) +
      ").then((figures) => window.__qorInvoke(\"report_audio_state\", {audioState: {" +
      std::string(kInvokeFiguresKey) + ": figures}}));";
  g_free(source);
  (void)bench.host->shell.eval_script(qor::kAudioLabel, script);
}

void on_invoke_figures(Bench& bench, const qor::Json& figures) {
  const auto means = figures.at("means").get<std::vector<double>>();
  const auto calls = figures.at("calls").get<std::vector<double>>();
  std::printf(
      "invoke   report_audio_state from the player page, per call over %zu batch means of "
      "%d calls: p50 %.3f ms, p99 %.3f ms\n",
      means.size(), kInvokeBatchSize, percentile(means, 0.5), percentile(means, 0.99));
  std::printf(
      "invoke   single calls on the page clock (resolution %.3f ms): p50 %.3f ms, "
      "p99 %.3f ms\n",
      figures.at("step").get<double>(), percentile(calls, 0.5), percentile(calls, 0.99));
  std::fflush(stdout);
  g_application_quit(G_APPLICATION(bench.app));
}

// A take_audio_commands call arrived from the page.
void on_take(Bench& bench) {
  const auto since = Clock::now() - bench.started;
  if (since > kWarmUp && since < kWarmUp + kIdleWindow) {
    ++bench.idle_calls;
  }
}

// The host answered a take_audio_commands call with `result`.
void on_taken(Bench& bench, const std::string& result) {
  if (!bench.play_pending || result.find("\"play\"") == std::string::npos) {
    return;
  }
  bench.play_pending = false;
  bench.latency_ms.push_back(ms_between(bench.play_sent, Clock::now()));
  if (static_cast<int>(bench.latency_ms.size()) < kPlays) {
    g_timeout_add(97 + static_cast<guint>(bench.latency_ms.size() * 13 % 45), send_play, &bench);
    return;
  }
  std::printf("idle     %d take_audio_commands calls in %lld s with nothing queued\n",
              bench.idle_calls, static_cast<long long>(kIdleWindow.count()));
  std::printf("latency  %zu plays: median %.1f ms, p99 %.1f ms (play_audio to the page)\n",
              bench.latency_ms.size(), percentile(bench.latency_ms, 0.5),
              percentile(bench.latency_ms, 0.99));
  std::fflush(stdout);
  start_invoke_timing(bench);
}

}  // namespace

int main(int argc, char** argv) {
  qor::gtk::register_embedded_assets();
  GtkApplication* app = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  qor::gtk::LinuxEnvironment env;
  qor::gtk::LinuxPaths paths;
  qor::gtk::GtkDispatcher ui;
  qor::gtk::GtkShell shell(app, env, ui);
  qor::SystemClock clock;
  qor::gtk::AyatanaTray tray(g_get_user_runtime_dir());
  qor::gtk::X11Hotkeys hotkeys;
  qor::gtk::XdgAutostart login_item;
  qor::AsioRuntime runtime;
  qor::gtk::GioNotifier notifier(G_APPLICATION(app));
  qor::gtk::GioOpener opener;
  qor::gtk::XdgSchemeRegistry schemes;
  qor::gtk::LinuxLauncher launcher;
  qor::gtk::PackageKitInstaller installer;
  qor::Host host{shell,
                 ui,
                 paths,
                 env,
                 clock,
                 tray,
                 hotkeys,
                 login_item,
                 runtime,
                 notifier,
                 opener,
                 schemes,
                 launcher,
                 installer,
                 std::make_shared<qor::AppState>("/nonexistent", "", qor::DesktopSettings{})};
  Bench bench{.host = &host, .app = app};

  shell.set_invoke_hook([&](const qor::Invocation& call, qor::Reply reply) {
    if (call.command == "report_audio_state" &&
        call.body.find(kInvokeFiguresKey) != std::string::npos) {
      reply({qor::InvokeOutcome::Status::Ok, ""});
      on_invoke_figures(bench, qor::Json::parse(call.body).at("audioState").at(kInvokeFiguresKey));
      return;
    }
    if (call.command != "take_audio_commands") {
      qor::invoke_command(host, call, reply);
      return;
    }
    on_take(bench);
    // A held call is answered by play_audio, on the UI thread (its 30 s bound outlasts the bench).
    qor::invoke_command(host, call, [&bench, reply](qor::InvokeOutcome outcome) {
      on_taken(bench, outcome.body);
      reply(std::move(outcome));
    });
  });
  g_signal_connect(app, "activate", G_CALLBACK(+[](GApplication* a, gpointer data) {
                     auto* b = static_cast<Bench*>(data);
                     g_application_hold(a);
                     if (!b->host->shell.create_window(qor::audio_window_spec())) {
                       std::fprintf(stderr, "the player window cannot be created\n");
                       g_application_quit(a);
                       return;
                     }
                     g_timeout_add(std::chrono::milliseconds(kWarmUp + kIdleWindow).count(),
                                   send_play, b);
                   }),
                   &bench);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  // As the client quits: the runtime's tasks end before the host goes.
  runtime.stop();
  g_object_unref(app);
  return status;
}
