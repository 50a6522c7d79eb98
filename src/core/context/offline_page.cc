#include "core/context/offline_page.h"

#include <algorithm>
#include <utility>

#include "core/context/host.h"
#include "core/context/window_labels.h"
#include "core/service/origins.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

constexpr std::chrono::milliseconds kFirstWait{2000};
constexpr std::chrono::milliseconds kLongestWait{60000};
constexpr std::string_view kOfflinePage = "/offline.html";

// The offline page's address without its reason.
std::string offline_page_address() {
  return std::string(service::kAssetOrigin) + std::string(kOfflinePage);
}

std::string_view reason_of(LoadFailure failure) {
  switch (failure) {
    case LoadFailure::NoNetwork:
      return "no-network";
    case LoadFailure::NoAnswer:
      return "no-answer";
    case LoadFailure::Certificate:
      return "certificate";
  }
  return "no-answer";
}

void retry(Host& host);

// Arms the next automatic retry; any earlier timer is void from now on.
void schedule_retry(Host& host) {
  const std::uint64_t timer = ++host.state->offline.timer;
  host.runtime.run_after(offline_retry_wait(host.state->offline.retries), [&host, timer] {
    host.ui.post([&host, timer] {
      const OfflineState& offline = host.state->offline;
      if (offline.active && offline.timer == timer) {
        ++host.state->offline.retries;
        retry(host);
      }
    });
  });
}

// Loads the failed address again. The next retry is armed at once, so that a load that never
// ends is replaced by the next rather than waited for.
void retry(Host& host) {
  (void)host.shell.navigate(kMainLabel, host.state->offline.failed_url);
  schedule_retry(host);
}

}  // namespace

std::chrono::milliseconds offline_retry_wait(int retries) {
  auto wait = kFirstWait;
  for (int i = 0; i < retries && wait < kLongestWait; ++i) {
    wait *= 2;
  }
  return std::min(wait, kLongestWait);
}

std::string offline_page_url(LoadFailure failure) {
  return offline_page_address() + "?reason=" + std::string(reason_of(failure));
}

bool on_load_failed(Host& host, std::string_view label, std::string_view url, LoadFailure failure) {
  QOR_ASSERT_UI_THREAD();
  if (label != kMainLabel || !host.state || !service::is_service_url(url)) {
    return false;
  }
  OfflineState& offline = host.state->offline;
  offline.failure_reported = true;
  offline.failed_url = std::string(url);
  // A failed retry leaves the offline page in place; it is loaded again only to tell another
  // reason.
  const bool shown = offline.active && offline.failure == failure;
  offline.failure = failure;
  if (!offline.active) {
    offline.active = true;
    offline.retries = 0;
    schedule_retry(host);
  }
  if (!shown) {
    // Once the engine is done with the failed load.
    host.ui.post([&host, page = offline_page_url(failure)] {
      if (host.state->offline.active) {
        (void)host.shell.navigate(kMainLabel, page);
      }
    });
  }
  return true;
}

void on_main_window_loaded(Host& host) {
  QOR_ASSERT_UI_THREAD();
  if (!host.state) {
    return;
  }
  OfflineState& offline = host.state->offline;
  if (std::exchange(offline.failure_reported, false) || !offline.active) {
    return;
  }
  const auto shown = host.shell.current_url(kMainLabel);
  if (!shown || shown->starts_with(offline_page_address())) {
    return;
  }
  offline.active = false;
  ++offline.timer;
}

void retry_offline_now(Host& host) {
  QOR_ASSERT_UI_THREAD();
  if (host.state && host.state->offline.active) {
    retry(host);
  }
}

}  // namespace qor
