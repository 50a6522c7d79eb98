// Fakes of the platform ports for unit tests: they record what the core asked for.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/context/host.h"
#include "core/ports/environment.h"
#include "core/ports/notifier.h"
#include "core/ports/opener.h"
#include "core/ports/paths.h"
#include "core/ports/scheme_registry.h"
#include "core/ports/shell.h"
#include "core/ports/ui_dispatcher.h"
#include "fakes/login_item_fakes.h"

namespace qor::testing {

// Queues posted tasks until the test runs them.
class ManualDispatcher final : public UiDispatcher {
 public:
  // When set, post() throws this text instead, as a failing platform might.
  std::optional<std::string> throw_text;
  void post(std::function<void()> task) override {
    if (throw_text) {
      throw std::runtime_error(*throw_text);
    }
    tasks_.push_back(std::move(task));
  }
  // Runs queued tasks, including those they post, until none is left.
  void run_all() {
    while (!tasks_.empty()) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }
  std::size_t pending() const { return tasks_.size(); }

 private:
  std::deque<std::function<void()>> tasks_;
};

class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::optional<std::string> get(std::string_view name) const override {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  }
};

class FakePaths final : public Paths {
 public:
  Result<std::filesystem::path> dir = fail("unresolved");
  Result<std::filesystem::path> temp = fail("unresolved");
  Result<std::filesystem::path> executable = fail("unresolved");
  Result<std::filesystem::path> data_dir() const override { return dir; }
  Result<std::filesystem::path> temp_dir() const override { return temp; }
  Result<std::filesystem::path> executable_path() const override { return executable; }
};

// Keeps the tray's spec so a test can click its items.
class FakeTray final : public Tray {
 public:
  std::optional<TraySpec> spec;
  bool fail_create = false;
  bool shown = true;
  Result<void> create(TraySpec s) override {
    if (fail_create) {
      return fail("no tray");
    }
    spec = std::move(s);
    return {};
  }
  bool is_shown() const override { return shown; }
};

// Keys another program holds are listed in `taken`.
class FakeHotkeys final : public Hotkeys {
 public:
  std::map<MediaKey, std::function<void()>> registered;
  std::set<MediaKey> taken;
  bool register_key(MediaKey key, std::function<void()> on_press) override {
    if (taken.contains(key)) {
      return false;
    }
    registered[key] = std::move(on_press);
    return true;
  }
};

// Counts the starts of the background tasks and runs none; keeps timers and live mail events
// until the test fires or reads them. The update commands answer at once with `update_answer`;
// blocking work runs at once, on the caller's thread.
class FakeRuntime final : public AsyncRuntime {
 public:
  struct Timer {
    std::chrono::milliseconds delay;
    std::function<void()> task;
  };
  int starts = 0;
  std::vector<Timer> timers;
  std::vector<Json> live_mail;
  Result<Json> update_answer = Json{{"ok", true}};
  void start_background_tasks(Host& /*host*/) override { ++starts; }
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.push_back({delay, std::move(task)});
  }
  void announce_live_mail(Host& /*host*/, Json event) override {
    live_mail.push_back(std::move(event));
  }
  void check_for_updates(Host& /*host*/, std::function<void(Result<Json>)> done) override {
    done(update_answer);
  }
  void download_update(Host& /*host*/, std::function<void(Result<Json>)> done) override {
    done(update_answer);
  }
  void run_blocking(std::function<void()> work) override { work(); }
};

// Records the programs started; fails when `error` is set.
class FakeLauncher final : public Launcher {
 public:
  struct Launch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
  };
  std::vector<Launch> launches;
  std::optional<std::string> error;
  Result<void> launch(const std::filesystem::path& program,
                      std::span<const std::string> arguments) override {
    if (error) {
      return fail(*error);
    }
    launches.push_back({program, {arguments.begin(), arguments.end()}});
    return {};
  }
};

// Records each notification as {title, body}.
class FakeNotifier final : public Notifier {
 public:
  std::vector<std::pair<std::string, std::string>> shown;
  // What show() was given (its title and body are in `shown` too).
  std::vector<SystemNotification> notifications;
  void notify(std::string_view title, std::string_view body) override {
    shown.emplace_back(title, body);
  }
  void show(const SystemNotification& notification) override {
    notifications.push_back(notification);
    notify(notification.title, notification.body);
  }
};

// A wall clock the test sets.
class FakeClock final : public Clock {
 public:
  std::uint64_t now = 1'700'000'000'000;
  std::uint64_t now_ms() const override { return now; }
};

// Windows as plain records; every operation is appended to `calls` as "op label[ arg]".
class FakeShell final : public Shell {
 public:
  struct Window {
    WindowSpec spec;
    bool visible = false;
    bool maximized = false;
    bool focused = false;
    int x = 0;
    int y = 0;
    std::string title;
    // The last address navigated to (the document a failed load leaves, as the engine does).
    std::string url;
  };
  std::map<std::string, Window, std::less<>> windows;
  std::vector<std::string> calls;
  std::optional<int> exit_code;
  WindowEventHook hook;
  bool fail_create = false;
  std::optional<Rect> work_area = Rect{0, 0, 1920, 1040};
  // False for a desktop that cannot keep toast windows in their corner.
  bool toast_windows = true;
  int memory_given_back = 0;
  // Every window's outer size; sizes of missing windows are refused.
  Size outer = {340, 92};

  Result<void> create_window(const WindowSpec& spec) override {
    calls.push_back("create " + spec.label);
    if (fail_create) {
      return fail("cannot create window");
    }
    windows[spec.label] = Window{.spec = spec, .visible = spec.visible, .title = spec.title};
    return {};
  }
  bool has_window(std::string_view label) const override { return windows.contains(label); }
  Result<void> navigate(std::string_view label, std::string_view url) override {
    auto r = record("navigate", label, url);
    if (r) {
      windows.find(label)->second.url = url;
    }
    return r;
  }
  Result<void> reload(std::string_view label, bool bypass_cache) override {
    return record(bypass_cache ? "reload_bypassing_cache" : "reload", label);
  }
  Result<void> go_through_history(std::string_view label, int steps) override {
    return record("history", label, std::to_string(steps));
  }
  Result<void> set_zoom(std::string_view label, double zoom) override {
    auto r = record("zoom", label, std::to_string(zoom).substr(0, 4));
    if (r) {
      windows.find(label)->second.spec.zoom = zoom;
    }
    return r;
  }
  Result<void> print(std::string_view label) override { return record("print", label); }
  Result<void> open_find_bar(std::string_view label) override { return record("find", label); }
  Result<std::string> current_url(std::string_view label) const override {
    const auto it = windows.find(label);
    if (it == windows.end()) {
      return fail("no window");
    }
    return it->second.url;
  }
  Result<void> show(std::string_view label) override {
    auto r = record("show", label);
    if (r) {
      windows.find(label)->second.visible = true;
    }
    return r;
  }
  Result<void> hide(std::string_view label) override {
    auto r = record("hide", label);
    if (r) {
      windows.find(label)->second.visible = false;
    }
    return r;
  }
  Result<void> focus(std::string_view label) override { return record("focus", label); }
  Result<void> unminimize(std::string_view label) override { return record("unminimize", label); }
  Result<void> set_title(std::string_view label, std::string_view title) override {
    auto r = record("set_title", label, title);
    if (r) {
      windows.find(label)->second.title = title;
    }
    return r;
  }
  Result<void> minimize(std::string_view label) override { return record("minimize", label); }
  Result<void> maximize(std::string_view label) override {
    auto r = record("maximize", label);
    if (r) {
      windows.find(label)->second.maximized = true;
    }
    return r;
  }
  Result<void> unmaximize(std::string_view label) override {
    auto r = record("unmaximize", label);
    if (r) {
      windows.find(label)->second.maximized = false;
    }
    return r;
  }
  Result<bool> is_maximized(std::string_view label) const override {
    const auto it = windows.find(label);
    if (it == windows.end()) {
      return fail("no window");
    }
    return it->second.maximized;
  }
  Result<void> start_drag(std::string_view label) override { return record("start_drag", label); }
  Result<void> eval_script(std::string_view label, std::string_view script) override {
    return record("eval", label, script);
  }
  Result<void> call_script(std::string_view label, std::string_view body,
                           const std::string& json) override {
    return record("call", label, std::string(body) + " with " + json);
  }
  // Records the call without the script, which the window's spec then holds.
  Result<void> set_init_script(std::string_view label, std::string_view script) override {
    auto r = record("set_init_script", label);
    if (r) {
      windows.find(label)->second.spec.init_script = std::string(script);
    }
    return r;
  }
  Result<void> move(std::string_view label, int x, int y) override {
    auto r = record("move", label, std::to_string(x) + "," + std::to_string(y));
    if (r) {
      auto& w = windows.find(label)->second;
      w.x = x;
      w.y = y;
    }
    return r;
  }
  Result<Size> outer_size(std::string_view label) const override {
    if (!windows.contains(label)) {
      return fail("no window");
    }
    return outer;
  }
  std::optional<Rect> primary_work_area() const override { return work_area; }
  bool places_toast_windows() const override { return toast_windows; }
  void give_back_free_memory() override { ++memory_given_back; }
  Result<bool> is_visible_and_focused(std::string_view label) const override {
    const auto it = windows.find(label);
    if (it == windows.end()) {
      return fail("no window");
    }
    return it->second.visible && it->second.focused;
  }
  // Closing destroys the window at once and reports it, as the window system does later.
  Result<void> close(std::string_view label) override {
    auto r = record("close", label);
    if (r) {
      const std::string closed(label);
      windows.erase(windows.find(closed));
      if (hook) {
        hook(closed, WindowEvent::Destroyed);
      }
    }
    return r;
  }
  void exit(int code) override { exit_code = code; }
  void set_window_event_hook(WindowEventHook h) override { hook = std::move(h); }
  void set_invoke_hook(InvokeHook h) override { invoke = std::move(h); }
  InvokeHook invoke;
  void set_navigation_hook(NavigationHook h) override { navigation = std::move(h); }
  NavigationHook navigation;
  void set_new_window_hook(NewWindowHook h) override { new_window = std::move(h); }
  NewWindowHook new_window;
  void set_load_failure_hook(LoadFailureHook h) override { load_failure = std::move(h); }
  LoadFailureHook load_failure;
  void set_key_hook(KeyHook h) override { key = std::move(h); }
  void set_open_outside_hook(OpenOutsideHook h) override { open_outside = std::move(h); }
  OpenOutsideHook open_outside;
  KeyHook key;

 private:
  Result<void> record(std::string op, std::string_view label, std::string_view arg = {}) {
    std::string call = op + " " + std::string(label);
    if (!arg.empty()) {
      call += " " + std::string(arg);
    }
    calls.push_back(call);
    if (!windows.contains(label)) {
      return fail("no window");
    }
    return {};
  }
};

// Records the addresses handed to the system; fails when `error` is set.
class FakeOpener final : public Opener {
 public:
  std::vector<std::string> opened;
  std::optional<std::string> error;
  Result<void> open(std::string_view url) override {
    if (error) {
      return fail(*error);
    }
    opened.emplace_back(url);
    return {};
  }
};

class FakeSchemeRegistry final : public SchemeRegistry {
 public:
  std::vector<std::pair<std::string, std::filesystem::path>> registered;
  Result<void> register_scheme(std::string_view scheme,
                               const std::filesystem::path& executable) override {
    registered.emplace_back(scheme, executable);
    return {};
  }
};

// Keeps each install request until the test answers it; records the program to start at exit.
class FakePackageInstaller final : public PackageInstaller {
 public:
  struct Install {
    std::filesystem::path package;
    std::function<void(Result<void>)> done;
  };
  std::vector<Install> installs;
  std::optional<std::filesystem::path> started_after_exit;
  void install(const std::filesystem::path& package,
               std::function<void(Result<void>)> done) override {
    installs.push_back({package, std::move(done)});
  }
  void start_after_exit(const std::filesystem::path& program) override {
    started_after_exit = program;
  }
};

// A Host over the fakes, with the state built from a data directory.
struct FakeHost {
  FakeShell shell;
  ManualDispatcher ui;
  FakePaths paths;
  FakeEnvironment env;
  FakeClock clock;
  FakeTray tray;
  FakeHotkeys hotkeys;
  FakeLoginItem login_item;
  FakeRuntime runtime;
  FakeNotifier notifier;
  FakeOpener opener;
  FakeSchemeRegistry schemes;
  FakeLauncher launcher;
  FakePackageInstaller installer;
  Host host{shell,   ui,       paths,  env,     clock,    tray,      hotkeys, login_item,
            runtime, notifier, opener, schemes, launcher, installer, nullptr};
};

}  // namespace qor::testing
