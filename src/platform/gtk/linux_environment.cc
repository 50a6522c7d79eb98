/*
 * Reads one environment variable by name; an unset value or one that is not valid UTF-8 both come
 * back empty.
 */
#include "platform/gtk/linux_environment.h"

#include <cstdlib>

#include "core/util/text.h"

namespace qor::gtk {

std::optional<std::string> LinuxEnvironment::get(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) {
    return std::nullopt;
  }
  return std::string(value);
}

}  // namespace qor::gtk
