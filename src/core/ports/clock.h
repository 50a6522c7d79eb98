// Wall-clock time. Thread-safe.
#pragma once

#include <cstdint>

namespace qor {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC; may jump backwards when the system clock is set back.
  virtual std::uint64_t now_ms() const = 0;
};

// The system's clock.
class SystemClock final : public Clock {
 public:
  std::uint64_t now_ms() const override;
};

}  // namespace qor
