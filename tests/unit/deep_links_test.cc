/*
 * Checks how qorclub links become pages of the site and what a launch with arguments does to the
 * main window. map_deep_link keeps only a link's query, appended to the site's base URL, and gives
 * nothing for other schemes. handle_launch_arguments navigates only for a lone link and then
 * brings the main window back in every case.
 */
#include "core/links/deep_links.h"

#include <gtest/gtest.h>

#include "core/service/service.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

TEST(MapDeepLinkTest, Table) {
  struct Case {
    const char* link;
    std::optional<std::string> query;  // the page's "?…" part; nothing: no page
  };
  // The scheme matches in any letter case and surrounding white space is trimmed. Host, path and
  // fragment are dropped, and a space or quote in the query is percent-encoded while existing
  // escapes stay.
  const Case cases[] = {
      {"qorclub:?page=x", "?page=x"},
      {"qorclub://host/some/path?page=x&id=%2F%41#frag", "?page=x&id=%2F%41"},
      {"QORCLUB:?page=x", "?page=x"},
      {"qorclub:", ""},
      {"qorclub://host/path", ""},
      {"qorclub:?", "?"},
      {"  qorclub:?a=1\n", "?a=1"},
      {"qorclub:?a b\"c", "?a%20b%22c"},
      {"https://example.com/?page=x", std::nullopt},
      {"qorclubx:?page=x", std::nullopt},
      {"?page=x", std::nullopt},
      {"/opt/qor/qor-club-desktop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const auto page = map_deep_link(c.link);
    if (c.query) {
      EXPECT_EQ(page, service::base_url() + *c.query);
    } else {
      EXPECT_EQ(page, std::nullopt);
    }
  }
}

TEST(LaunchArgumentsTest, OnlyALoneLinkNavigates) {
  const std::string program = "/opt/qor/qor-club-desktop";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> page;
  };
  const Case cases[] = {
      {"link", {program, "qorclub:?page=x"}, service::base_url() + "?page=x"},
      {"no arguments", {program}, std::nullopt},
      {"nothing at all", {}, std::nullopt},
      {"another scheme", {program, "https://example.com/"}, std::nullopt},
      {"a link split into options", {program, "qorclub:?a=\"", "--foo"}, std::nullopt},
      {"an option before the link", {program, "--foo", "qorclub:?page=x"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeHost fake;
    // A fresh fake for each case, with its main window hidden so the expected show makes it
    // visible.
    fake.host.state = std::make_shared<AppState>("/nonexistent", "", DesktopSettings{});
    (void)fake.shell.create_window(WindowSpec{.label = "main"});
    (void)fake.shell.hide("main");
    fake.shell.calls.clear();
    handle_launch_arguments(fake.host, c.arguments);
    // The window calls appear only once the fake UI queue has run, after handle_launch_arguments
    // returns.
    fake.ui.run_all();
    std::vector<std::string> expected;
    if (c.page) {
      expected.push_back("navigate main " + *c.page);
    }
    // Every case, even one with no arguments at all, ends with these four calls.
    for (const char* step :
         {"unminimize main", "show main", "focus main", "set_title main QOR CLUB"}) {
      expected.emplace_back(step);
    }
    EXPECT_EQ(fake.shell.calls, expected);
    EXPECT_TRUE(fake.shell.windows.at("main").visible);
  }
}

TEST(DeepLinkSchemeTest, RegistrationFailureIsIgnored) {
  testing::FakeHost fake;
  // A default fake host has no executable path, so registration is skipped and the call must
  // return normally.
  register_deep_link_scheme(fake.host);
  EXPECT_TRUE(fake.schemes.registered.empty()) << "no executable path, nothing to register";
}

}  // namespace
}  // namespace qor
