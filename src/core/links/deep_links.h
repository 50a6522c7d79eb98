// Links of the client's own scheme ("qorclub:?page=…"): which page of the site each one opens,
// and the entry points that bring the main window there (the client's own start, a second start,
// a link followed inside the site). UI thread, except map_deep_link (pure, any thread).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/context/host.h"
#include "core/service/build_config.h"

namespace qor {

inline constexpr std::string_view kDeepLinkScheme = build::kScheme;

// The service's root page with the link's query (none when the link has none, "" kept as an empty
// query, escapes as written); nothing for text that is not an absolute URL of the scheme. The
// link's host, path and fragment are ignored.
std::optional<std::string> map_deep_link(std::string_view text);

// Brings the main window forward, on the page the link maps to when it maps.
void handle_deep_link(Host& host, std::string_view text);

// A start's command line (program path first): brings the main window forward, navigated to the
// linked page when the line is the program path and exactly one argument that maps. Anything
// else, a link among other arguments included, only brings the window forward.
void handle_launch_arguments(Host& host, std::span<const std::string> arguments);

// Makes the running executable the handler of the scheme; a failure is ignored (links then do
// not reach the client).
void register_deep_link_scheme(Host& host);

}  // namespace qor
