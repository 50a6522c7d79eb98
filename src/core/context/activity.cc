#include "core/context/activity.h"

#include "core/context/host.h"
#include "core/context/window_labels.h"
#include "core/service/build_config.h"

namespace qor {

std::string activity_title(const ActivityState& a) {
  const std::uint64_t total = a.unread_messages + a.unread_news + a.unread_mail + a.unread_other;
  std::string title(build::kProductName);
  if (total == 0) {
    return title;
  }
  return title + " — " + std::to_string(total) + " новых (почта " + std::to_string(a.unread_mail) +
         ", сообщения " + std::to_string(a.unread_messages) + ", новости " +
         std::to_string(a.unread_news) + ")";
}

void refresh_title(Host& host) {
  // Reading the counters on the UI thread keeps titles in order: the last task run sees the
  // latest counters, whichever thread asked first.
  host.ui.post([&host] {
    auto title =
        host.state->activity.with([](const ActivityState& a) { return activity_title(a); });
    if (title && host.shell.has_window(kMainLabel)) {
      (void)host.shell.set_title(kMainLabel, *title);
    }
  });
}

void mark_viewed(Host& host) {
  auto cleared = host.state->activity.with([](ActivityState& a) {
    a.unread_news = 0;
    a.unread_other = 0;
  });
  if (cleared) {
    refresh_title(host);
  }
}

}  // namespace qor
