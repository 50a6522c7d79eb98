// Errors travel as values: a Result holds either the value or the error text that a command
// reports to the page ("command_not_allowed", a lock name, a system message).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace qor {

using Json = nlohmann::json;

template <typename T>
using Result = std::expected<T, std::string>;

// Always return errors through fail(): a bare string returned from a Result<Json> function would
// silently become a successful JSON string.
[[nodiscard]] inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

}  // namespace qor
