// Fakes of the platform ports for unit tests: they record what the core asked for.
#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/context/host.h"
#include "core/ports/environment.h"
#include "core/ports/paths.h"
#include "core/ports/shell.h"
#include "core/ports/ui_dispatcher.h"
#include "fakes/login_item_fakes.h"

namespace qor::testing {

// Queues posted tasks until the test runs them.
class ManualDispatcher final : public UiDispatcher {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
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
  Result<void> create(TraySpec s) override {
    if (fail_create) {
      return fail("no tray");
    }
    spec = std::move(s);
    return {};
  }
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

// Counts the starts of the background tasks; runs none. The update commands answer at once with
// `update_answer`.
class FakeRuntime final : public AsyncRuntime {
 public:
  int starts = 0;
  Result<Json> update_answer = Json{{"ok", true}};
  void start_background_tasks(Host& /*host*/) override { ++starts; }
  void check_for_updates(Host& /*host*/, std::function<void(Result<Json>)> done) override {
    done(update_answer);
  }
  void download_update(Host& /*host*/, std::function<void(Result<Json>)> done) override {
    done(update_answer);
  }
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
    std::string title;
  };
  std::map<std::string, Window, std::less<>> windows;
  std::vector<std::string> calls;
  std::optional<int> exit_code;
  WindowEventHook hook;
  bool fail_create = false;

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
    return record("navigate", label, url);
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
  void exit(int code) override { exit_code = code; }
  void set_window_event_hook(WindowEventHook h) override { hook = std::move(h); }
  void set_invoke_hook(InvokeHook h) override { invoke = std::move(h); }
  InvokeHook invoke;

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
  FakeLauncher launcher;
  Host host{shell, ui, paths, env, clock, tray, hotkeys, login_item, runtime, launcher, nullptr};
};

}  // namespace qor::testing
