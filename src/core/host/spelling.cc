/*
 * Orders the two spell-check languages by whether the locale starts with "en".
 */
#include "core/host/spelling.h"

namespace qor {

std::vector<std::string> spell_check_languages(std::string_view locale) {
  if (locale.starts_with("en")) {
    return {"en_US", "ru_RU"};
  }
  return {"ru_RU", "en_US"};
}

}  // namespace qor
