#include "core/context/main_window.h"

#include "core/context/activity.h"
#include "core/context/host.h"
#include "core/context/window_labels.h"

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
    (void)shell.unminimize(kMainLabel);
    (void)shell.show(kMainLabel);
    (void)shell.focus(kMainLabel);
    mark_viewed(host);
  });
}

}  // namespace qor
