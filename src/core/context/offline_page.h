// The main window's own page for a service it cannot reach: shown in place of the engine's error
// page when a load of the site fails before any response, and left by itself as soon as a retry
// of the failed address loads. One retry at a time, on a growing wait, and never showing or
// raising the window. UI thread.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/ports/shell.h"

namespace qor {

struct Host;

// The wait before the automatic retry that follows `retries` earlier ones: 2 s, doubling, at most
// a minute.
std::chrono::milliseconds offline_retry_wait(int retries);

// The address of the offline page telling why the load failed.
std::string offline_page_url(LoadFailure failure);

// Takes a top-level load of a window that failed before any response. A page of the service's site
// in the main window puts the window offline: the offline page is shown (again only when the
// reason changed) and the failed address is retried. Answers whether it did, so that the engine
// shows no page of its own.
bool on_load_failed(Host& host, std::string_view label, std::string_view url, LoadFailure failure);

// Takes the end of each load of the main window: one that did not fail and left something other
// than the offline page on screen ends the offline state.
void on_main_window_loaded(Host& host);

// Retries the failed address now (the page's button, the network coming back), and the next
// automatic retry a full wait later. Nothing while the main window is not offline.
void retry_offline_now(Host& host);

}  // namespace qor
