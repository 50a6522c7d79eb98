// Read access to the process environment. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value as UTF-8; nothing when it is unset or not valid text.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

}  // namespace qor
