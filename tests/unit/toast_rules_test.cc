/*
 * Checks the pure rules behind toasts, with no host or windows involved. It covers how
 * notifications are admitted and counted, how the JSON payload and icon address are built, where
 * each toast sits in the work area and how many fit, how the registry evicts old toasts, and which
 * click targets may be opened. ActivityState and ToastRegistry are plain values that the functions
 * under test mutate in place, so each test starts from a default-constructed one.
 */
#include "core/toast/toast_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/service/origins.h"
#include "core/service/service.h"

namespace qor {
namespace {

// The HTTPS origin of the main service host, against which icon paths starting with a slash
// resolve.
std::string service_origin() { return service::https_origin(service::kHost); }

// Only the exact lower-case kinds message, news and mail have their own counters. Any other kind,
// including an empty or capitalised one, counts as other. A key already seen is refused whatever
// kind comes with it, and counts nothing.
TEST(ToastRulesTest, KindsSelectTheirCounterAndAKeyCountsOnce) {
  ActivityState a;
  for (const char* kind : {"message", "news", "mail", "game", "", "Message"}) {
    EXPECT_TRUE(admit_notification(a, std::string("key-") + kind, kind)) << kind;
  }
  EXPECT_EQ(a.unread_messages, 1u);
  EXPECT_EQ(a.unread_news, 1u);
  EXPECT_EQ(a.unread_mail, 1u);
  EXPECT_EQ(a.unread_other, 3u);

  EXPECT_FALSE(admit_notification(a, "key-message", "message"));
  EXPECT_FALSE(admit_notification(a, "key-message", "news"));
  EXPECT_EQ(a.unread_messages, 1u);
  EXPECT_EQ(a.unread_news, 1u);
}

// At the top of the uint64_t range the counter stays at the maximum instead of wrapping to zero,
// and the notification is still admitted.
TEST(ToastRulesTest, CountersSaturate) {
  ActivityState a;
  a.unread_mail = std::numeric_limits<std::uint64_t>::max();
  EXPECT_TRUE(admit_notification(a, "m", "mail"));
  EXPECT_EQ(a.unread_mail, std::numeric_limits<std::uint64_t>::max());
}

// The seen-key memory holds 300 keys, and at that size a repeat is still refused. Admitting the
// 301st new key clears the whole set and does not keep that key either, so k0 and k300 are both
// admissible again.
TEST(ToastRulesTest, TheThreeHundredAndFirstKeyEmptiesTheMemory) {
  ActivityState a;
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(admit_notification(a, "k" + std::to_string(i), "game"));
  }
  EXPECT_EQ(a.seen_keys.size(), 300u);
  EXPECT_FALSE(admit_notification(a, "k0", "game"));
  EXPECT_TRUE(admit_notification(a, "k300", "game"));
  EXPECT_TRUE(a.seen_keys.empty());
  EXPECT_TRUE(admit_notification(a, "k0", "game"));
  EXPECT_TRUE(admit_notification(a, "k300", "game"));
}

// The payload keys are in byte order: body, iconUrl, title. A title that is blank after trimming
// becomes QOR CLUB, while a non-blank one keeps its spaces. Markup stays as text with only the
// quote escaped, and an empty icon gives the default toast-icon.png.
TEST(ToastRulesTest, PayloadKeepsTextsAsDataWithKeysInByteOrder) {
  const std::string icon = std::string(service::kAssetOrigin) + "/toast-icon.png";
  struct Case {
    const char* title;
    const char* body;
    std::string payload;
  };
  const Case cases[] = {
      {"Anna", "hi", R"({"body":"hi","iconUrl":")" + icon + R"(","title":"Anna"})"},
      {"   ", "", R"({"body":"","iconUrl":")" + icon + R"(","title":"QOR CLUB"})"},
      {"", "x", R"({"body":"x","iconUrl":")" + icon + R"(","title":"QOR CLUB"})"},
      {" a ", "</script><b>\"",
       R"({"body":"</script><b>\"","iconUrl":")" + icon + R"(","title":" a "})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(toast_payload(c.title, c.body, ""), c.payload);
  }
}

// The icon is trimmed first. A path starting with a slash resolves on the service origin. An https
// address is normalised as a browser parses it: scheme and host are lower-cased, the default port
// is dropped, dot segments are removed, and spaces and non-ASCII are percent-encoded. Anything
// else falls back to the default icon.
TEST(ToastRulesTest, IconsResolveToServicePathsHttpsAddressesOrTheDefault) {
  const std::string fallback = std::string(service::kAssetOrigin) + "/toast-icon.png";
  struct Case {
    const char* icon;
    std::string url;
  };
  const Case cases[] = {
      {"/media/a.png", service_origin() + "/media/a.png"},
      {"  /media/a.png\n", service_origin() + "/media/a.png"},
      {" https://cdn.example/a.png ", "https://cdn.example/a.png"},
      {"HTTPS://CDN.Example:443/a.png?x=1#f", "https://cdn.example/a.png?x=1#f"},
      {"https://cdn.example", "https://cdn.example/"},
      {"https://cdn.example:8443/a", "https://cdn.example:8443/a"},
      // Read as a browser reads them (the expected addresses are WHATWG's serialisations).
      {"https://cdn.example/a b.png", "https://cdn.example/a%20b.png"},
      {"https://cdn.example/аватар.png",
       "https://cdn.example/%D0%B0%D0%B2%D0%B0%D1%82%D0%B0%D1%80.png"},
      {"https://cdn.example/a|b.png", "https://cdn.example/a|b.png"},
      {"https://cdn.example/a^b.png?x=^|#^|", "https://cdn.example/a^b.png?x=^|#^|"},
      {"https://cdn.example\\a\\b.png", "https://cdn.example/a/b.png"},
      {"https:\\\\cdn.example\\a.png", "https://cdn.example/a.png"},
      {"https://cdn.example/a/../b/./c.png?q=a b'", "https://cdn.example/b/c.png?q=a%20b%27"},
      {"https:///a.png", "https://a.png/"},
      {"https://user:pw@cdn.example/a.png", "https://user:pw@cdn.example/a.png"},
      {"http://cdn.example/a.png", fallback},
      {"wss://cdn.example/a.png", fallback},
      {"data:image/png;base64,AAAA", fallback},
      {"javascript:alert(1)", fallback},
      {"media/a.png", fallback},
      {"https://", fallback},
      {"https://cdn example/a.png", fallback},
      {"https://cdn.example:99999/a.png", fallback},
      {"https://[::1/a.png", fallback},
      // An internationalised host name is written in punycode, as the web engine loads it.
      {"https://ка.example/a.png", "https://xn--80at.example/a.png"},
      {"", fallback},
      {"   ", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    EXPECT_EQ(resolve_icon_url(c.icon), c.url);
  }
}

TEST(ToastRulesTest, ToastsStackUpFromTheBottomRightCorner) {
  // In a 1920×1040 area, slot 0 sits 18 pixels in from the right and bottom edges: x = 1920 - 18 -
  // 340 = 1562 and y = 1040 - 18 - 92 = 930. Each higher slot moves up by the toast height plus
  // 10, which here is 102.
  const Rect area{0, 0, 1920, 1040};
  struct Case {
    Rect area;
    Size size;
    std::size_t slot;
    int x;
    int y;
  };
  const Case cases[] = {
      {area, {340, 92}, 0, 1920 - 18 - 340, 1040 - 18 - 92},
      {area, {340, 92}, 1, 1562, 930 - 102},
      {area, {340, 92}, 3, 1562, 930 - 3 * 102},
      {Rect{100, 30, 800, 600}, {340, 92}, 0, 100 + 800 - 18 - 340, 30 + 600 - 18 - 92},
      {area, {344, 96}, 1, 1920 - 18 - 344, 1040 - 18 - 96 - 106},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    // x and y are the toast's top-left corner, offset by the area's own origin, as the case at
    // 100,30 shows.
    const Rect at = toast_position(c.area, c.size, c.slot);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
  }
}

// n toasts need 18 + n·h + (n−1)·10 pixels. The capacity is the largest n that fits, capped at
// four and never below one. For example, 415 pixels holds three, because four need 416.
TEST(ToastRulesTest, ShortWorkAreasStackFewerToasts) {
  struct Case {
    int height;
    int toast_height;
    std::size_t capacity;
  };
  const Case cases[] = {
      {1040, 92, 4},
      // Four need 18 + 4 * 92 + 3 * 10 = 416.
      {416, 92, 4},
      {415, 92, 3},
      {120, 92, 1},
      {50, 92, 1},
      // A doubled scale on a 768-pixel screen.
      {740, 184, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const Rect area{0, 0, 1024, c.height};
    const std::size_t fits = toast_capacity(area, c.toast_height);
    EXPECT_EQ(fits, c.capacity);
    // When at least one toast fits, the topmost slot the capacity allows must not go above the
    // area's top edge.
    if (c.height >= 18 + c.toast_height) {
      EXPECT_GE(toast_position(area, {340, c.toast_height}, fits - 1).y, 0);
    }
  }
}

// register_toast puts the new label at the front of order and returns the labels evicted from the
// back to keep within the limit. Lowering the limit to 2 evicts three at once. forget_toast on an
// unknown label changes nothing.
TEST(ToastRulesTest, ANewToastEvictsTheOldestWhenTheCornerIsFull) {
  ToastRegistry toasts;
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(
        register_toast(toasts, "toast-" + std::to_string(i), "t" + std::to_string(i), 4).empty());
  }
  EXPECT_EQ(register_toast(toasts, "toast-5", "t5", 4), std::vector<std::string>{"toast-1"});
  EXPECT_EQ(toasts.order, (std::deque<std::string>{"toast-5", "toast-4", "toast-3", "toast-2"}));
  EXPECT_FALSE(toasts.targets.contains("toast-1"));
  EXPECT_EQ(toasts.targets.at("toast-5"), "t5");

  EXPECT_EQ(register_toast(toasts, "toast-6", "", 2),
            (std::vector<std::string>{"toast-2", "toast-3", "toast-4"}));
  EXPECT_EQ(toasts.order, (std::deque<std::string>{"toast-6", "toast-5"}));
  EXPECT_EQ(toasts.targets.size(), 2u);

  forget_toast(toasts, "toast-5");
  forget_toast(toasts, "toast-5");
  EXPECT_EQ(toasts.order, std::deque<std::string>{"toast-6"});
  EXPECT_EQ(toasts.targets.size(), 1u);
}

// A target opens only when it is an https address on one of the service hosts. A port such as :1,
// plain http, other hosts, other schemes and the empty string are all refused.
TEST(ToastRulesTest, OnlyServicePagesAreOpenedFromAToast) {
  const std::string host_name(service::host_name(service::kHost));
  struct Case {
    std::string target;
    bool opened;
  };
  const Case cases[] = {
      {service::base_url() + "?mobile_open=dm&conversation=4", true},
      {service::https_origin(service::kApexHost) + "/news", true},
      {service::https_origin(service::kWwwHost) + "/", true},
      {"http://" + std::string(service::kHost) + "/", false},
      {"https://" + host_name + ":1/", false},
      {"https://evil.example/", false},
      {"javascript:alert(1)", false},
      {"qorclub://open", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(checked_target(c.target).has_value(), c.opened);
  }
}

}  // namespace
}  // namespace qor
