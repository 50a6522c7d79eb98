#include "core/links/context_menu.h"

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

}  // namespace qor
