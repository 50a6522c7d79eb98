// Runs work on the UI thread. Thread-safe.
#pragma once

#include <functional>

namespace qor {

class UiDispatcher {
 public:
  virtual ~UiDispatcher() = default;
  // Queues the task to run later on the UI thread; never runs it inline, even when called there.
  // The task must capture copies or owning handles, never references to the caller's locals.
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace qor
