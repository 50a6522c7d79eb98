// The page bridge injected into the main window: the fixed script with the saved token, the
// version and the origins it acts on written in as JSON literals.
#pragma once

#include <string>
#include <string_view>

namespace qor {

// Any token text round-trips; a value that cannot be encoded is written as "".
std::string bridge_script(std::string_view saved_token);

}  // namespace qor
