// The per-user entry that makes the system start the client when the user signs in.
#pragma once

#include <filesystem>

#include "core/util/result.h"

namespace qor {

class LoginItem {
 public:
  // What the system's mechanism did once it ran: made the change, or refused it (an entry that
  // could not be written, nothing to remove, no permission).
  enum class Outcome { Done, Refused };

  virtual ~LoginItem() = default;
  // Makes the system start `executable` (no arguments) at login, replacing an entry that names
  // another path. An error (the system's message text) means the mechanism could not be run at
  // all, so the entry's state is unknown. Blocks until the change is made. UI thread.
  [[nodiscard]] virtual Result<Outcome> enable(const std::filesystem::path& executable) = 0;
  // Removes the entry. Errors as for enable().
  [[nodiscard]] virtual Result<Outcome> disable() = 0;
};

}  // namespace qor
