#include "core/links/deep_links.h"

#include "core/context/main_window.h"
#include "core/service/service.h"
#include "core/util/url.h"

namespace qor {

std::optional<std::string> map_deep_link(std::string_view text) {
  const auto link = Url::parse(text);
  if (!link || link->scheme() != kDeepLinkScheme) {
    return std::nullopt;
  }
  std::string page = service::base_url();
  if (link->query()) {
    page += "?" + *link->query();
  }
  return page;
}

void handle_deep_link(Host& host, std::string_view text) {
  show_main_window(host, map_deep_link(text));
}

void handle_launch_arguments(Host& host, std::span<const std::string> arguments) {
  // A scheme handler passes the link as the only argument. Taking it from nowhere else keeps a
  // crafted link (with quotes or spaces that a handler split into several arguments) from
  // reaching anything but the mapping.
  std::optional<std::string> page;
  if (arguments.size() == 2) {
    page = map_deep_link(arguments[1]);
  }
  show_main_window(host, std::move(page));
}

void register_deep_link_scheme(Host& host) {
  if (const auto executable = host.paths.executable_path()) {
    (void)host.schemes.register_scheme(kDeepLinkScheme, *executable);
  }
}

}  // namespace qor
