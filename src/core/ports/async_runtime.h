// The asynchronous runtime: where the background tasks run, away from the UI thread.
#pragma once

namespace qor {

struct Host;

class AsyncRuntime {
 public:
  virtual ~AsyncRuntime() = default;
  // Starts the background tasks (the live connection); they run until the process ends. Called
  // once, by the start-up sequence after the shared state exists. UI thread.
  virtual void start_background_tasks(Host& host) = 0;
};

}  // namespace qor
