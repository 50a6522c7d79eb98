// Runs page scenarios in a real WebKitGTK view and prints one line per scenario.
//
//   page_runner PAGE_FILE --script FILE... [--only NAME...] [--timeout SECONDS] [--size WxH]
//
// Each --script is injected at document start of the top frame, the way the shell injects its
// invoke function, so the scripts can stub `window.__qorInvoke` before the page's own script runs.
// The runner first loads PAGE_FILE?list and expects the scripts to post
// {"scenarios": [names]} on the "qorTest" message channel; then it loads PAGE_FILE?scenario=NAME
// once per scenario (a fresh page each time) and waits for {"scenario", "ok", "message"}.
// --size sets the window's size in pixels (default 320x180), for pages whose layout is
// tested at the size the client gives them. Exits 0 when every scenario passed. Needs a display;
// media may autoplay.
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Json = nlohmann::json;

struct Runner {
  WebKitWebView* view = nullptr;
  GMainLoop* loop = nullptr;
  std::optional<Json> message;
  std::string crash;
};

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* runner = static_cast<Runner*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_to_string(value);
  Json parsed = Json::parse(text, nullptr, false);
  g_free(text);
  if (!parsed.is_discarded()) {
    runner->message = std::move(parsed);
    g_main_loop_quit(runner->loop);
  }
}

void on_crash(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* runner = static_cast<Runner*>(data);
  runner->crash = reason == WEBKIT_WEB_PROCESS_CRASHED ? "web process crashed"
                                                       : "web process ran out of memory";
  g_main_loop_quit(runner->loop);
}

// Loads `uri` and waits for the next message, a crash or the timeout.
std::optional<Json> load_and_wait(Runner& runner, const std::string& uri, guint timeout_s,
                                  std::string& failure) {
  runner.message.reset();
  runner.crash.clear();
  webkit_web_view_load_uri(runner.view, uri.c_str());
  bool timed_out = false;
  struct Timeout {
    Runner* runner;
    bool* timed_out;
  } timeout{&runner, &timed_out};
  guint source = g_timeout_add_seconds(
      timeout_s,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Timeout*>(data);
        *t->timed_out = true;
        g_main_loop_quit(t->runner->loop);
        return G_SOURCE_REMOVE;
      },
      &timeout);
  g_main_loop_run(runner.loop);
  if (!timed_out) {
    g_source_remove(source);
  }
  if (!runner.crash.empty()) {
    failure = runner.crash;
    // A fresh web process serves the next load.
    return std::nullopt;
  }
  if (timed_out) {
    failure = "no result within " + std::to_string(timeout_s) + " s";
    return std::nullopt;
  }
  return runner.message;
}

// "340x92" → {340, 92}; nothing for anything else.
std::optional<std::pair<int, int>> parse_size(const std::string& text) {
  int width = 0;
  int height = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width <= 0 ||
      height <= 0) {
    return std::nullopt;
  }
  return std::pair{width, height};
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

WebKitWebView* make_view(WebKitUserContentManager* manager) {
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", manager, "website-policies",
                                            policies, nullptr));
  g_object_unref(policies);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page;
  std::vector<std::string> scripts;
  std::vector<std::string> only;
  guint timeout_s = 30;
  std::pair<int, int> size{320, 180};
  bool usage_error = false;
  for (int i = 1; i < argc && !usage_error; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--script" || arg == "--only" || arg == "--timeout" || arg == "--size") &&
        i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--script") {
        scripts.push_back(value);
      } else if (arg == "--only") {
        only.push_back(value);
      } else if (arg == "--size") {
        const auto parsed = parse_size(value);
        usage_error = !parsed;
        size = parsed.value_or(size);
      } else {
        timeout_s = static_cast<guint>(std::stoul(value));
      }
    } else if (page.empty() && arg.rfind("--", 0) != 0) {
      page = arg;
    } else {
      usage_error = true;
    }
  }
  if (usage_error) {
    std::cerr << "usage: page_runner PAGE_FILE --script FILE... [--only NAME...] "
                 "[--timeout SECONDS] [--size WxH]\n";
    return 2;
  }
  if (page.empty() || scripts.empty()) {
    std::cerr << "page_runner: a page and at least one script are needed\n";
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "page_runner: no display\n";
    return 2;
  }

  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& path : scripts) {
    auto source = read_file(path);
    if (!source) {
      std::cerr << "page_runner: cannot read " << path << "\n";
      return 2;
    }
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }

  Runner runner;
  runner.loop = g_main_loop_new(nullptr, FALSE);
  g_signal_connect(manager, "script-message-received::qorTest", G_CALLBACK(on_message), &runner);
  webkit_user_content_manager_register_script_message_handler(manager, "qorTest");
  runner.view = make_view(manager);
  g_signal_connect(runner.view, "web-process-terminated", G_CALLBACK(on_crash), &runner);

  // A shown window keeps the page's timers at full rate.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), size.first, size.second);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(runner.view));
  gtk_widget_show_all(window);

  char* base = g_filename_to_uri(page.c_str(), nullptr, nullptr);
  if (base == nullptr) {
    std::cerr << "page_runner: the page must be an absolute path\n";
    return 2;
  }
  const std::string page_uri = base;
  g_free(base);

  std::string failure;
  auto listing = load_and_wait(runner, page_uri + "?list", timeout_s, failure);
  if (!listing || !listing->contains("scenarios") || !(*listing)["scenarios"].is_array()) {
    std::cerr << "page_runner: no scenario list: " << (failure.empty() ? "bad message" : failure)
              << "\n";
    return 1;
  }

  int failed = 0;
  int ran = 0;
  for (const auto& entry : (*listing)["scenarios"]) {
    const std::string name = entry.get<std::string>();
    if (!only.empty() && std::find(only.begin(), only.end(), name) == only.end()) {
      continue;
    }
    ++ran;
    const auto start = std::chrono::steady_clock::now();
    failure.clear();
    auto result = load_and_wait(runner, page_uri + "?scenario=" + name, timeout_s, failure);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    const bool ok = result && result->value("scenario", "") == name && result->value("ok", false);
    if (!ok && failure.empty()) {
      failure = result ? result->value("message", result->dump()) : "no result";
    }
    std::printf("%s %s (%lld ms)%s%s\n", ok ? "PASS" : "FAIL", name.c_str(),
                static_cast<long long>(ms), ok ? "" : ": ", ok ? "" : failure.c_str());
    std::fflush(stdout);
    failed += ok ? 0 : 1;
  }
  std::printf("%d of %d scenarios passed\n", ran - failed, ran);
  gtk_widget_destroy(window);
  g_main_loop_unref(runner.loop);
  return failed == 0 && ran > 0 ? 0 : 1;
}
