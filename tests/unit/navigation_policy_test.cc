/*
 * Checks the main window's navigation policy: which addresses load inside the app, which are
 * cancelled and handed to the system opener, how qorclub: deep links bring the main window to a
 * page, and how opens made without a user gesture are paced. decide_navigation answers Allow or
 * Cancel for a load, on_new_window_request handles requests for a new window, and
 * open_external_url is the command path; the pacing against fake_.clock applies across all three.
 * Only the window labelled main is governed.
 */
#include "core/links/navigation_policy.h"

#include <gtest/gtest.h>

#include "core/links/deep_links.h"
#include "core/links/outside_opens.h"
#include "core/service/service.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

// Turns a result into its error text, or an empty string on success, so errors compare as plain
// strings.
template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

using Decision = Shell::NavigationDecision;
using Requester = Shell::Requester;

// A request any document of the window may have made (the shell cannot tell which).
Decision decide(Host& host, std::string_view label, std::string_view url, bool user_gesture) {
  return decide_navigation(host, {.label = label, .url = url, .user_gesture = user_gesture});
}

// Builds an https address on a service host, with path "/" unless given.
std::string on_service(std::string_view host_and_port, std::string_view path = "/") {
  return "https://" + std::string(host_and_port) + std::string(path);
}

TEST(AllowedInAppTest, Table) {
  struct Case {
    std::string address;
    bool allowed;
  };
  const std::string service_name(service::host_name(service::kHost));
  // Each row names one rule: the service hosts, http too, but no other port; exact provider hosts,
  // each with a refused neighbour; suffix rules for three providers; host parsing, where case
  // folds, a trailing dot or userinfo changes the host, full-width forms map to ASCII and
  // look-alike letters do not; and schemes that are always allowed, never allowed, or unparsable.
  const Case cases[] = {
      // The service's three hosts, http too; the service host on another port is not the service.
      {on_service(service::kHost), true},
      {on_service(service::kApexHost, "/news"), true},
      {on_service(service::kWwwHost), true},
      {"http://" + std::string(service::kHost) + "/", true},
      {"https://" + service_name + ":1/", false},
      // Every provider row, and a neighbour of each that is not allowed.
      {"https://www.youtube.com/watch?v=1", true},
      {"https://youtube.com/", true},
      {"https://m.youtube.com/", true},
      {"https://youtu.be/abc", true},
      {"https://www.youtube-nocookie.com/embed/abc", true},
      {"https://youtube-nocookie.com/embed/abc", true},
      {"https://music.youtube.com/", false},
      {"https://vimeo.com/1", false},
      {"https://steamcommunity.com/openid/login", true},
      {"https://store.steampowered.com/app/1", true},
      {"https://steampowered.com/", false},
      {"https://accounts.spotify.com/login", true},
      {"https://open.spotify.com/track/1", true},
      {"https://spotify.com/", false},
      {"https://music.yandex.ru/", true},
      {"https://passport.yandex.ru/auth", true},
      {"https://yandex.ru/", true},
      {"https://mail.yandex.ru/", false},
      {"https://yoomoney.ru/", true},
      {"https://yookassa.ru/", true},
      {"https://secure.xsolla.com/paystation", true},
      {"https://sandbox-secure.xsolla.com/", true},
      {"https://checkout.xsolla.com/", true},
      {"https://payments.xsolla.com/", true},
      {"https://login.xsolla.com/", true},
      // Suffixes: any subdomain of three providers; Xsolla's bare domain is not allowed.
      {"https://anything.deep.xsolla.com/", true},
      {"https://xsolla.com/", false},
      {"https://a.yoomoney.ru/", true},
      {"https://b.yookassa.ru/", true},
      {"https://evilxsolla.com/", false},
      {"https://xsolla.com.evil.test/", false},
      // Hosts arrive parsed: capitals fold, a trailing dot is another host, userinfo is no host.
      {"HTTPS://WWW.YOUTUBE.COM/", true},
      {"https://youtube.com./", false},
      {"https://youtube.com@evil.test/", false},
      {"https://evil.test\\@youtube.com/", false},
      // Internationalised names are mapped as the engine maps them: full-width letters and dots
      // are the ASCII host; a Cyrillic look-alike is another (punycode) host.
      {"https://\uFF59\uFF4F\uFF55\uFF54\uFF55\uFF0E\uFF42\uFF45/abc", true},
      {"https://\u0443outu.be/", false},
      {"https://music.yandex.\u0440\u0444/", false},
      // Schemes: always allowed, never allowed, unparsable.
      {"about:blank", true},
      {"data:text/html,hi", true},
      {"blob:https://evil.test/1", true},
      {"qor-asset://localhost/index.html", true},
      {"ftp://youtube.com/", false},
      {"wss://youtube.com/", false},
      {"javascript:alert(1)", false},
      {"mailto:a@youtube.com", false},
      {"qorclub:?page=x", false},
      {"/relative", false},
      {"", false},
  };
  // is_allowed_in_app takes only the address, so no host state, clock or window affects the
  // answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_allowed_in_app(c.address), c.allowed);
  }
}

// A profile is exactly steamcommunity.com with a first path segment of id or profiles followed by
// one more segment; doubled slashes are skipped, query and fragment ignored, the host matched
// case-insensitively but the segment not, and a www prefix, another host or a further segment
// never matches.
TEST(SteamProfileTest, Table) {
  struct Case {
    const char* address;
    bool profile;
  };
  const Case cases[] = {
      {"https://steamcommunity.com/id/someone", true},
      {"https://steamcommunity.com/profiles/123/", true},
      {"http://steamcommunity.com//id//someone//", true},
      {"https://STEAMCOMMUNITY.com/id/x?tab=1#f", true},
      {"https://steamcommunity.com/id/someone/games", false},
      {"https://steamcommunity.com/openid/login", false},
      {"https://steamcommunity.com/", false},
      {"https://steamcommunity.com/id", false},
      {"https://steamcommunity.com/ID/someone", false},
      {"https://store.steampowered.com/id/someone", false},
      {"https://www.steamcommunity.com/id/someone", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(is_steam_profile(c.address), c.profile);
  }
}

class HooksTest : public ::testing::Test {
 protected:
  // The main window is created and the call log cleared, so later logs hold only what the policy
  // did.
  HooksTest() {
    fake_.host.state = std::make_shared<AppState>("/nonexistent", "", DesktopSettings{});
    (void)fake_.shell.create_window(WindowSpec{.label = "main"});
    fake_.shell.calls.clear();
  }
  // The policy's shell calls go through the UI queue, so it is drained before the log is read.
  std::vector<std::string> calls() {
    fake_.ui.run_all();
    return fake_.shell.calls;
  }
  testing::FakeHost fake_;
};

TEST_F(HooksTest, NavigationKeepsAllowedPagesAndSendsTheRestOut) {
  EXPECT_EQ(decide(fake_.host, "main", "https://youtu.be/x", true), Decision::Allow);
  EXPECT_EQ(decide(fake_.host, "main", on_service(service::kHost, "/music"), true),
            Decision::Allow);
  EXPECT_TRUE(fake_.opener.opened.empty());

  EXPECT_EQ(decide(fake_.host, "main", "https://Example.com:443/a/../b", true), Decision::Cancel);
  EXPECT_EQ(decide(fake_.host, "main", "https://steamcommunity.com/id/someone", true),
            Decision::Cancel);
  EXPECT_EQ(decide(fake_.host, "main", "mailto:a@b.c", true), Decision::Cancel);
  EXPECT_EQ(fake_.opener.opened,
            (std::vector<std::string>{"https://example.com/b",
                                      "https://steamcommunity.com/id/someone", "mailto:a@b.c"}));
  EXPECT_TRUE(calls().empty()) << "the main window stays where it is";
}

// None of these schemes reaches the opener from either hook, even with a gesture; only http,
// https, mailto and tel do in the other tests.
TEST_F(HooksTest, OnlyTheFourSchemesReachTheOpener) {
  for (const char* url : {"file:///etc/passwd", "smb://host/share", "steam://run/1",
                          "javascript:alert(1)", "ftp://example.com/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(decide(fake_.host, "main", url, true), Decision::Cancel);
    on_new_window_request(fake_.host, "main", url, true);
  }
  EXPECT_TRUE(fake_.opener.opened.empty());
}

// Cancel does not depend on the opener succeeding, so a failed hand-off never falls back to
// loading the page.
TEST_F(HooksTest, AnOpenerFailureStillCancels) {
  fake_.opener.error = "no handler";
  EXPECT_EQ(decide(fake_.host, "main", "https://example.com/", true), Decision::Cancel);
}

TEST_F(HooksTest, DeepLinksNeverLoadAndBringTheMainWindowToTheirPage) {
  // Deep links are matched case-insensitively on the scheme and never load: the page parameter
  // becomes ?page=news on the service base URL, the x/y part and fragment are dropped, and a bare
  // qorclub: goes to the base URL itself. Each also shows the main window.
  EXPECT_EQ(decide(fake_.host, "main", "QORCLUB://x/y?page=news#f", true), Decision::Cancel);
  on_new_window_request(fake_.host, "main", "qorclub:", true);
  EXPECT_TRUE(fake_.opener.opened.empty());
  const auto all = calls();
  const auto navigations = std::ranges::count_if(
      all, [](const std::string& call) { return call.starts_with("navigate"); });
  EXPECT_EQ(navigations, 2);
  EXPECT_EQ(all.front(), "navigate main " + service::base_url() + "?page=news");
  EXPECT_NE(std::ranges::find(all, "navigate main " + service::base_url()), all.end());
  EXPECT_NE(std::ranges::find(all, "show main"), all.end());
}

TEST_F(HooksTest, WithoutAGestureNothingLeavesTheWebOrBringsTheWindowForward) {
  // What a script may still do by itself: load the site's own pages and web pages, which are
  // judged as the top document's loads are.
  EXPECT_EQ(decide(fake_.host, "main", on_service(service::kHost, "/music"), false),
            Decision::Allow);
  // An outside address from the site's own top document is opened without a gesture, as the first
  // ungestured open.
  EXPECT_EQ(decide_navigation(fake_.host, {.label = "main",
                                           .url = "https://example.com/",
                                           .requester = Requester::TopDocument,
                                           .document = on_service(service::kHost)}),
            Decision::Cancel);
  EXPECT_EQ(fake_.opener.opened, (std::vector<std::string>{"https://example.com/"}));
  fake_.opener.opened.clear();

  // Without a gesture and with the requester unset, none of these is opened or navigated, deep
  // links included.
  for (const char* url : {"mailto:a@b.c", "tel:+100", "qorclub:?page=news", "QORCLUB://x/y"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(decide(fake_.host, "main", url, false), Decision::Cancel);
  }
  EXPECT_TRUE(fake_.opener.opened.empty());
  EXPECT_TRUE(calls().empty()) << "the main window is neither navigated nor shown";
}

// Without a gesture, mailto, tel and deep links leave only when the site's own top document asks,
// its document on a service host with no other port. Another page, an empty document or
// AnyDocument needs a gesture, and file or steam never leave. Every call is cancelled either way;
// only the hand-off differs.
TEST_F(HooksTest, TheSitesOwnTopDocumentHandsItsLinksOnWithoutAGesture) {
  const std::string site = on_service(service::kHost, "/messages");
  struct Case {
    std::string_view url;
    Requester requester;
    std::string document;
    bool gesture;
    bool handed_on;
  };
  const Case cases[] = {
      // The site's top document, by script after a fetch.
      {"mailto:a@b.c", Requester::TopDocument, site, false, true},
      {"tel:+100", Requester::TopDocument, on_service(service::kWwwHost), false, true},
      {"qorclub:?page=news", Requester::TopDocument, site, false, true},
      // A third-party page the window shows, the service host on another port, or a document
      // that is not the site's: each needs its own user's click.
      {"mailto:a@b.c", Requester::TopDocument, "https://www.youtube.com/watch?v=1", false, false},
      {"mailto:a@b.c", Requester::TopDocument,
       "https://" + std::string(service::host_name(service::kHost)) + ":1/", false, false},
      {"tel:+100", Requester::TopDocument, "", false, false},
      {"mailto:a@b.c", Requester::TopDocument, "https://www.youtube.com/", true, true},
      // Any document, a frame's perhaps: only a click.
      {"mailto:a@b.c", Requester::AnyDocument, site, false, false},
      {"qorclub:?page=news", Requester::AnyDocument, site, false, false},
      {"tel:+100", Requester::AnyDocument, "", true, true},
      // Nothing else leaves the web, even from the site.
      {"file:///etc/passwd", Requester::TopDocument, site, false, false},
      {"steam://run/1", Requester::TopDocument, site, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.url) + " from " + c.document);
    fake_.opener.opened.clear();
    fake_.shell.calls.clear();
    // Each case on its own: opens without a gesture are paced.
    fake_.clock.now += kUngesturedOpenGapMs;
    EXPECT_EQ(decide_navigation(fake_.host, {.label = "main",
                                             .url = c.url,
                                             .user_gesture = c.gesture,
                                             .requester = c.requester,
                                             .document = c.document}),
              Decision::Cancel);
    // A deep link is handed on by navigating the main window rather than through the opener, so
    // either counts.
    const bool handed_on = !fake_.opener.opened.empty() || !calls().empty();
    EXPECT_EQ(handed_on, c.handed_on);
  }
}

// Without a gesture an outside http load is cancelled and dropped; with one it is opened. The top
// document's redirect off the site is then opened without a gesture, because the gestured open did
// not use up the gap.
TEST_F(HooksTest, BeforeFramesCanBeToldApartOnlyAClickSendsAnAddressOut) {
  // Without the web-process guard every document's http(s) load is asked about before it
  // leaves, a frame's included: an outside one is cancelled, and opened only on a click.
  EXPECT_EQ(decide(fake_.host, "main", "http://outside.test/form", false), Decision::Cancel);
  EXPECT_TRUE(fake_.opener.opened.empty());
  EXPECT_EQ(decide(fake_.host, "main", "http://outside.test/link", true), Decision::Cancel);
  EXPECT_EQ(decide(fake_.host, "main", on_service(service::kHost, "/music"), false),
            Decision::Allow);
  EXPECT_EQ(fake_.opener.opened, (std::vector<std::string>{"http://outside.test/link"}));
  // The guard's word, or the response of the top document's own load: the browser's either way.
  EXPECT_EQ(decide_navigation(fake_.host, {.label = "main",
                                           .url = "http://outside.test/redirected",
                                           .requester = Requester::TopDocument,
                                           .document = on_service(service::kHost)}),
            Decision::Cancel);
  EXPECT_EQ(fake_.opener.opened.back(), "http://outside.test/redirected");
}

// A new-window request for an allowed page loads it in the main window; outside pages and profiles
// go to the opener, and about:blank does nothing.
TEST_F(HooksTest, NewWindowsLoadAllowedPagesInTheMainWindowAndSendTheRestOut) {
  on_new_window_request(fake_.host, "main", "https://checkout.xsolla.com/pay", true);
  on_new_window_request(fake_.host, "main", "https://example.com/", true);
  on_new_window_request(fake_.host, "main", "https://steamcommunity.com/profiles/1", true);
  on_new_window_request(fake_.host, "main", "about:blank", true);
  EXPECT_EQ(
      fake_.opener.opened,
      (std::vector<std::string>{"https://example.com/", "https://steamcommunity.com/profiles/1"}));
  EXPECT_EQ(calls(), (std::vector<std::string>{"navigate main https://checkout.xsolla.com/pay"}));
}

TEST_F(HooksTest, NewWindowsNeverReplaceTheSiteWithWhatIsNotAWebPage) {
  // These schemes load in place, yet a new-window request for them never takes over the main
  // window or reaches the opener.
  for (const char* url : {"data:text/html,<h1>x</h1>", "blob:https://127.0.0.1/1-2", "about:srcdoc",
                          "qor-asset://localhost/index.html"}) {
    SCOPED_TRACE(url);
    on_new_window_request(fake_.host, "main", url, true);
  }
  EXPECT_TRUE(fake_.opener.opened.empty());
  EXPECT_TRUE(calls().empty());
}

// Windows other than main allow every load, deep links included, and their new-window requests
// open nothing.
TEST_F(HooksTest, OtherWindowsHaveNoPolicy) {
  EXPECT_EQ(decide(fake_.host, "audio", "https://example.com/", true), Decision::Allow);
  EXPECT_EQ(decide(fake_.host, "toast-1", "qorclub:?page=x", true), Decision::Allow);
  on_new_window_request(fake_.host, "toast-1", "https://example.com/", true);
  EXPECT_TRUE(fake_.opener.opened.empty());
  EXPECT_TRUE(calls().empty());
}

// open_external_url trims spaces, lowercases scheme and host, drops default ports, percent-encodes
// spaces and non-ASCII path characters, and writes international hosts in punycode; success
// returns null. Input that cannot be parsed into a usable host is invalid_url, and any scheme
// other than http, https, mailto or tel is protocol_not_allowed.
TEST_F(HooksTest, OpenExternalUrlErrors) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: opened
    const char* opened;
  };
  const Case cases[] = {
      {"mailto:someone@example.org?subject=Hi", nullptr, "mailto:someone@example.org?subject=Hi"},
      {"tel:+7 900", nullptr, "tel:+7 900"},
      {" HTTP://Example.COM:80/a b", nullptr, "http://example.com/a%20b"},
      {"https://anything.test/", nullptr, "https://anything.test/"},
      // An internationalised name reaches the opener in punycode, as the engine writes it.
      {"https://пример.рф/путь", nullptr, "https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C"},
      {"https://a.xn--pokxncvks/", "invalid_url", nullptr},
      {"file:///etc/passwd", "protocol_not_allowed", nullptr},
      {"ftp://example.com/", "protocol_not_allowed", nullptr},
      {"qorclub:?page=x", "protocol_not_allowed", nullptr},
      {"/relative/page", "invalid_url", nullptr},
      {"https://", "invalid_url", nullptr},
      {"", "invalid_url", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    fake_.opener.opened.clear();
    // The command counts as an ungestured open, so each row waits out the gap.
    fake_.clock.now += kUngesturedOpenGapMs;
    const auto result = open_external_url(fake_.host, c.url);
    if (c.error == nullptr) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, nullptr);
      EXPECT_EQ(fake_.opener.opened, std::vector<std::string>{c.opened});
    } else {
      EXPECT_EQ(error_of(result), c.error);
      EXPECT_TRUE(fake_.opener.opened.empty());
    }
  }
  // The opener's own error text is returned unchanged.
  fake_.opener.error = "Operation not supported";
  fake_.clock.now += kUngesturedOpenGapMs;
  EXPECT_EQ(error_of(open_external_url(fake_.host, "https://example.com/")),
            "Operation not supported");
}

// A gesture always may. With no earlier open, or a clock earlier than the last open, the request
// may too; otherwise now - last must reach kUngesturedOpenGapMs, so last + gap - 1 is refused and
// last + gap allowed.
TEST(OutsideOpensTest, WithoutAGestureOnePerGap) {
  constexpr std::uint64_t kLast = 1'000'000;
  struct Case {
    const char* name;
    bool gesture;
    std::optional<std::uint64_t> last;
    std::uint64_t now;
    bool may;
  };
  const Case cases[] = {
      {"the first", false, std::nullopt, kLast, true},
      {"at once after one", false, kLast, kLast, false},
      {"just short of the gap", false, kLast, kLast + kUngesturedOpenGapMs - 1, false},
      {"the gap passed", false, kLast, kLast + kUngesturedOpenGapMs, true},
      {"a clock set back", false, kLast, kLast - 1, true},
      {"the user's gesture", true, kLast, kLast, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(may_open_outside(c.gesture, c.last, c.now), c.may);
  }
}

// Five rounds 100 ms apart, each trying a new window, a navigation, the command and a mailto
// without a gesture: only the first new window opens, and the command reports
// outside_open_too_soon every time.
TEST_F(HooksTest, AStreamOfOutsideAddressesWithoutAGestureOpensOne) {
  // A page's script: windows, location changes and the command, five in a row.
  for (int n = 0; n < 5; ++n) {
    const std::string url = "https://example.com/" + std::to_string(n);
    on_new_window_request(fake_.host, "main", url, false);
    EXPECT_EQ(decide(fake_.host, "main", url + "?nav", false), Decision::Cancel);
    EXPECT_EQ(error_of(open_external_url(fake_.host, url + "?cmd")), "outside_open_too_soon");
    EXPECT_EQ(decide(fake_.host, "main", "mailto:a@b.c", false), Decision::Cancel);
    fake_.clock.now += 100;
  }
  EXPECT_EQ(fake_.opener.opened, std::vector<std::string>{"https://example.com/0"});
  EXPECT_TRUE(calls().empty()) << "the main window stays where it is";

  // The user's clicks always go, and do not count.
  for (int n = 0; n < 3; ++n) {
    on_new_window_request(fake_.host, "main", "https://example.org/", true);
    EXPECT_EQ(decide(fake_.host, "main", "mailto:a@b.c", true), Decision::Cancel);
  }
  // Three gestured new windows and three gestured mailto links join the first open: 1 + 3 + 3 = 7.
  EXPECT_EQ(fake_.opener.opened.size(), 7U);

  // After a full gap the command's tel link takes the slot, so the ungestured new window right
  // after it is refused and the count stops at 8.
  fake_.clock.now += kUngesturedOpenGapMs;
  EXPECT_EQ(open_external_url(fake_.host, "tel:+100").value_or(false), nullptr);
  on_new_window_request(fake_.host, "main", "https://example.com/late", false);
  EXPECT_EQ(fake_.opener.opened.back(), "tel:+100");
  EXPECT_EQ(fake_.opener.opened.size(), 8U);
}

}  // namespace
}  // namespace qor
