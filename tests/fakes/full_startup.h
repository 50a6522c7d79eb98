// The whole start-up sequence against fakes: the first part, then the main page's first load,
// which sets off the rest.
#pragma once

#include <span>
#include <string>

#include "core/context/window_labels.h"
#include "core/host/startup.h"
#include "core/host/window_events.h"
#include "fakes/fakes.h"

namespace qor::testing {

inline Result<void> start_fully(FakeHost& fake, std::span<const std::string> arguments = {}) {
  if (auto started = run_startup(fake.host, arguments); !started) {
    return started;
  }
  on_window_event(fake.host, kMainLabel, WindowEvent::Loaded);
  return {};
}

}  // namespace qor::testing
