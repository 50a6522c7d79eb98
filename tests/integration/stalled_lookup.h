// A host name whose lookup never answers, as behind a name server that drops every query: this
// test program's getaddrinfo stands in front of the C library's, blocks for this one name until
// released (or a minute has passed) and passes every other name on.
#pragma once

#include <string_view>

namespace qor::testing {

inline constexpr std::string_view kStalledHost = "stalled-lookup.invalid";

// Lookups of kStalledHost that have started so far.
int stalled_lookups();

// Lets every stalled lookup, current or later, fail at once.
void release_stalled_lookups();

}  // namespace qor::testing
