// The asynchronous runtime: where the background tasks run, away from the UI thread.
#pragma once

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
  // The update commands' tasks. `done` receives the result object or the error text, once, on a
  // runtime thread. Any thread.
  virtual void check_for_updates(Host& host, std::function<void(Result<Json>)> done) = 0;
  virtual void download_update(Host& host, std::function<void(Result<Json>)> done) = 0;
};

}  // namespace qor
