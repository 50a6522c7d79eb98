// Links into the service site, the targets of notifications.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qor {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The service base with the pairs, in their order, as an application/x-www-form-urlencoded query:
// letters, digits and "*-._" stay, a space becomes "+", every other UTF-8 byte is %XX.
std::string service_link(const QueryPairs& pairs);

}  // namespace qor
