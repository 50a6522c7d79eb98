#include "core/commands/args.h"

namespace qor {

Result<const Json*> Args::find(std::string_view key) const {
  if (values_.is_object()) {
    if (const auto it = values_.find(key); it != values_.end()) {
      return &*it;
    }
  }
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: missing required key");
}

std::unexpected<std::string> Args::mistyped(std::string_view key, std::string_view expected) const {
  return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
              "`: expected " + std::string(expected));
}

Result<std::string> Args::string(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  if (!(*value)->is_string()) {
    return mistyped(key, "a string");
  }
  return (*value)->get<std::string>();
}

Result<std::int64_t> Args::integer(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  if ((*value)->is_number_integer() &&
      !((*value)->is_number_unsigned() && (*value)->get<std::uint64_t>() > INT64_MAX)) {
    return (*value)->get<std::int64_t>();
  }
  return mistyped(key, "a signed 64-bit integer");
}

Result<double> Args::number(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  if (!(*value)->is_number()) {
    return mistyped(key, "a number");
  }
  return (*value)->get<double>();
}

Result<bool> Args::boolean(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  if (!(*value)->is_boolean()) {
    return mistyped(key, "a boolean");
  }
  return (*value)->get<bool>();
}

Result<Json> Args::any(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  return **value;
}

}  // namespace qor
