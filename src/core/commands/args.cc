/*
 * Reads named arguments out of a command's JSON body, producing error text that names both the key
 * and the command. Each typed reader goes through `typed`, which looks the key up with `find`,
 * checks the value with a predicate, and only then converts with `get<T>`, so a conversion never
 * meets a value of the wrong kind.
 */
#include "core/commands/args.h"

namespace qor {

// A body that is not a JSON object is reported as a missing key, the same as an absent key.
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

template <typename T>
Result<T> Args::typed(std::string_view key, bool (*fits)(const Json&),
                      std::string_view expected) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  if (!fits(**value)) {
    return mistyped(key, expected);
  }
  return (*value)->get<T>();
}

Result<std::string> Args::string(std::string_view key) const {
  return typed<std::string>(key, [](const Json& v) { return v.is_string(); }, "a string");
}

Result<std::int64_t> Args::integer(std::string_view key) const {
  return typed<std::int64_t>(
      key,
      [](const Json& v) {
        // A value above INT64_MAX, such as 9223372036854775808, is stored as unsigned and refused
        // here; negative numbers are stored signed and pass.
        return v.is_number_integer() &&
               !(v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX);
      },
      "a signed 64-bit integer");
}

Result<double> Args::number(std::string_view key) const {
  // Integers pass as well, and `get<double>` converts them, so 5 is read as 5.0.
  return typed<double>(key, [](const Json& v) { return v.is_number(); }, "a number");
}

Result<bool> Args::boolean(std::string_view key) const {
  return typed<bool>(key, [](const Json& v) { return v.is_boolean(); }, "a boolean");
}

Result<Json> Args::any(std::string_view key) const {
  auto value = find(key);
  if (!value) {
    return fail(value.error());
  }
  // Returns a copy of the value, which stays valid after the arguments object is gone.
  return **value;
}

}  // namespace qor
