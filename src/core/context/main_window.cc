/*
 * Posts main-window work to the UI thread, where each task checks again that the window still
 * exists. Showing the window cancels any pending rest before raising it and clearing the viewed
 * counters. Putting it away starts the rest wait only when the hide or minimise succeeded. Scripts
 * reach the page wrapped in an origin check built from the bridge origins.
 */
#include "core/context/main_window.h"

#include "core/context/activity.h"
#include "core/context/host.h"
#include "core/context/resting.h"
#include "core/context/window_labels.h"
#include "core/service/origins.h"

namespace qor {

void show_main_window(Host& host, std::optional<std::string> url) {
  host.ui.post([&host, url = std::move(url)] {
    Shell& shell = host.shell;
    if (!shell.has_window(kMainLabel)) {
      return;
    }
    if (url) {
      (void)shell.navigate(kMainLabel, *url);
    }
    stop_resting(host);
    (void)shell.unminimize(kMainLabel);
    (void)shell.show(kMainLabel);
    (void)shell.focus(kMainLabel);
    mark_viewed(host);
  });
}

Result<void> put_main_window_away(Host& host) {
  auto away = host.tray.is_shown() ? host.shell.hide(kMainLabel) : host.shell.minimize(kMainLabel);
  if (away) {
    rest_once_unseen(host);
  }
  return away;
}

std::string main_page_script(std::string_view script) {
  // `window.location` cannot be replaced by the page, and a strict comparison calls nothing the
  // page could have redefined.
  std::string condition;
  for (const std::string& origin : service::bridge_origins()) {
    // Each origin is JSON-quoted and joined with ||. For origins A and B the condition reads
    // window.location.origin==="A"||window.location.origin==="B".
    condition += (condition.empty() ? "" : "||") + std::string("window.location.origin===") +
                 Json(origin).dump();
  }
  // The line break before the closing brace stops a script that ends in a // comment from
  // commenting out that brace.
  return "if(" + condition + "){" + std::string(script) + "\n}";
}

void run_in_main_page(Host& host, std::string_view script) {
  host.ui.post([&host, guarded = main_page_script(script)] {
    if (host.shell.has_window(kMainLabel)) {
      (void)host.shell.eval_script(kMainLabel, guarded);
    }
  });
}

void call_in_main_page(Host& host, std::string_view body, const Json& argument) {
  host.ui.post([&host, guarded = main_page_script(body), json = argument.dump()] {
    if (host.shell.has_window(kMainLabel)) {
      (void)host.shell.call_script(kMainLabel, guarded, json);
    }
  });
}

}  // namespace qor
