// Per-user registration of a URL scheme, so that the system opens links of that scheme by
// starting the client with the link as its only argument.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/util/result.h"

namespace qor {

class SchemeRegistry {
 public:
  virtual ~SchemeRegistry() = default;
  // Makes `executable` the handler of `scheme` for the current user, replacing an earlier
  // registration. Stops at the first entry that cannot be written and returns the system's
  // message text.
  [[nodiscard]] virtual Result<void> register_scheme(std::string_view scheme,
                                                     const std::filesystem::path& executable) = 0;
};

}  // namespace qor
