/*
 * Checks the context-menu filters. keeps_menu_entry drops entries that open a second window or
 * save to disk in both build kinds, and keeps Inspect only in dev builds. leaves_the_window offers
 * the browser only for http or https links that point off the site.
 */
#include "core/links/context_menu.h"

#include <gtest/gtest.h>

#include "core/links/window_hosts.h"
#include "core/service/service.h"

namespace qor {
namespace {

TEST(ContextMenuTest, NoEntryOpensASecondWindowOrSavesOnItsOwn) {
  for (const bool dev_build : {false, true}) {
    SCOPED_TRACE(dev_build);
    EXPECT_FALSE(keeps_menu_entry(MenuEntry::OpenInNewWindow, dev_build));
    EXPECT_FALSE(keeps_menu_entry(MenuEntry::SaveToDisk, dev_build));
    EXPECT_TRUE(keeps_menu_entry(MenuEntry::Other, dev_build));
    EXPECT_EQ(keeps_menu_entry(MenuEntry::Inspect, dev_build), dev_build);
  }
}

TEST(ContextMenuTest, OnlyLinksThatLeaveTheWindowOfferTheBrowser) {
  const std::string site = service::base_url();
  struct Case {
    std::string url;
    bool offered;
  };
  // Mail, script, data and unparsable links get no browser entry, and neither do the site's own
  // pages.
  const Case cases[] = {
      {"https://elsewhere.example/page", true},
      {"http://elsewhere.example/", true},
      {"https://steamcommunity.com/id/someone", true},
      {site + "news", false},
      {"mailto:someone@example.org", false},
      {"javascript:alert(1)", false},
      {"data:text/html,x", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(leaves_the_window(c.url), c.offered);
  }
}

}  // namespace
}  // namespace qor
