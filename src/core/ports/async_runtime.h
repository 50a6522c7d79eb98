// The asynchronous runtime: where the background tasks and timers run, away from the UI thread.
#pragma once

#include <chrono>
#include <functional>

#include "core/util/result.h"

namespace qor {

struct Host;

class AsyncRuntime {
 public:
  virtual ~AsyncRuntime() = default;
  // Starts the background tasks (the live connection); they run until the process ends. Called
  // once, by the start-up sequence after the shared state exists. UI thread.
  virtual void start_background_tasks(Host& host) = 0;
  // Runs `task` on the runtime once `delay` has passed; nothing cancels it. Any thread.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Announces the mail of a live "mail:new" event in a task of its own, so that its reads of the
  // service do not hold up the live connection. Any thread.
  virtual void announce_live_mail(Host& host, Json event) = 0;
  // The update commands' tasks. `done` receives the result object or the error text, once, on a
  // runtime thread. Any thread.
  virtual void check_for_updates(Host& host, std::function<void(Result<Json>)> done) = 0;
  virtual void download_update(Host& host, std::function<void(Result<Json>)> done) = 0;
  // Runs `work` on a thread that may block on files, never the UI thread. Dropped once the
  // runtime has stopped. Any thread.
  virtual void run_blocking(std::function<void()> work) = 0;
};

}  // namespace qor
