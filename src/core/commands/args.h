// Reading a command's named arguments. Errors name the command and the argument.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

class Args {
 public:
  Args(std::string_view command, const Json& values) : command_(command), values_(values) {}

  [[nodiscard]] Result<std::string> string(std::string_view key) const;
  [[nodiscard]] Result<std::int64_t> integer(std::string_view key) const;
  [[nodiscard]] Result<double> number(std::string_view key) const;
  [[nodiscard]] Result<bool> boolean(std::string_view key) const;
  // Any JSON value, null included; only a missing key fails.
  [[nodiscard]] Result<Json> any(std::string_view key) const;

 private:
  [[nodiscard]] Result<const Json*> find(std::string_view key) const;
  // The value under key when `fits` accepts it; otherwise the error names what was expected.
  template <typename T>
  [[nodiscard]] Result<T> typed(std::string_view key, bool (*fits)(const Json&),
                                std::string_view expected) const;
  std::unexpected<std::string> mistyped(std::string_view key, std::string_view expected) const;

  std::string_view command_;
  const Json& values_;
};

}  // namespace qor
