#include "core/links/context_menu.h"

#include "core/links/navigation_policy.h"
#include "core/util/url.h"

namespace qor {

bool keeps_menu_entry(MenuEntry entry, bool dev_build) {
  switch (entry) {
    case MenuEntry::OpenInNewWindow:
    case MenuEntry::SaveToDisk:
      return false;
    case MenuEntry::Inspect:
      return dev_build;
    case MenuEntry::Other:
      return true;
  }
  return true;
}

bool offers_open_in_browser(std::string_view url) {
  const auto parsed = Url::parse(url);
  return parsed && (parsed->scheme() == "http" || parsed->scheme() == "https") &&
         (!is_allowed_in_app(url) || is_steam_profile(url));
}

}  // namespace qor
