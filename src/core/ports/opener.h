// The system's URL opener: hands an address to the user's default handler for its scheme (the
// browser for https, the mail program for mailto…). UI thread. Fails with the system's message.
#pragma once

#include <string_view>

#include "core/util/result.h"

namespace qor {

class Opener {
 public:
  virtual ~Opener() = default;
  [[nodiscard]] virtual Result<void> open(std::string_view url) = 0;
};

}  // namespace qor
