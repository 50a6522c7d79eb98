// A live outbox that keeps what was sent.
#pragma once

#include <vector>

#include "core/state/live_outbox.h"

namespace qor::testing {

class RecordingOutbox final : public LiveOutbox {
 public:
  std::vector<Json> sent;
  void push(Json message) override { sent.push_back(std::move(message)); }
};

}  // namespace qor::testing
