// What the player page's call for commands receives now: the queued commands, or [] at once when
// none is queued (the call's hold is released through the fake runtime's timers).
#pragma once

#include <utility>

#include "core/audio/relay.h"
#include "fakes/fakes.h"

namespace qor::testing {

inline Json take_queued_audio_commands(FakeHost& fake) {
  Json queued = Json::array();
  take_audio_commands(fake.host, [&queued](Result<Json> taken) { queued = taken.value(); });
  for (auto& timer : std::exchange(fake.runtime.timers, {})) {
    timer.task();
  }
  return queued;
}

}  // namespace qor::testing
