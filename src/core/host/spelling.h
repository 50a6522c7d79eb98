// The languages the main window's text fields are spell-checked in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qor {

// Russian and English, the user's own first when it is one of them: `locale` is the user's
// language as the system names it ("ru_RU.UTF-8", "en_GB", "de", "C").
std::vector<std::string> spell_check_languages(std::string_view locale);

}  // namespace qor
