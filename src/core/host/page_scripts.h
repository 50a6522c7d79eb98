// The scripts the host writes into its web views, built from the page scripts in assets/ with
// their placeholders filled in as JSON literals.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor {

// Replaces each placeholder with its value in one pass over the template: text that a value
// brings in is never searched again, so a value may hold any placeholder's name.
std::string fill_placeholders(std::string_view text,
                              const std::vector<std::pair<std::string_view, std::string>>& values);

// The page bridge of the main window with the saved token, the version and the origins it acts
// on. Any token text round-trips; a value that cannot be encoded is written as "".
std::string bridge_script(std::string_view saved_token);

// The page-side invoke function, defined on pages of the asset origin and the service origins.
std::string invoke_script();

}  // namespace qor
