// The URL reader on the addresses the client meets, on Linux and (cross-built, under wine) on
// Windows, where internationalised names go through the system's IDNA instead of libidn2. The
// whole of the Standard is url_conformance_test.cc's.
#include "core/util/url.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

std::string href_of(std::string_view text) {
  const auto url = Url::parse(text);
  return url ? url->href() : "error: " + url.error();
}

std::string href_of(std::string_view text, std::string_view base) {
  const auto base_url = Url::parse(base);
  const auto url = Url::parse(text, *base_url);
  return url ? url->href() : "error: " + url.error();
}

TEST(UrlTest, InternationalHostNamesAreWrittenInPunycode) {
  EXPECT_EQ(href_of("https://пример.рф/"), "https://xn--e1afmkfd.xn--p1ai/");
  EXPECT_EQ(href_of("https://ПРИМЕР.РФ/путь"),
            "https://xn--e1afmkfd.xn--p1ai/%D0%BF%D1%83%D1%82%D1%8C");
  EXPECT_EQ(href_of("https://%D1%80%D1%84.example/"), "https://xn--p1ai.example/");
  EXPECT_EQ(href_of("https://bücher.example/"), "https://xn--bcher-kva.example/");
  EXPECT_EQ(Url::parse("https://пример.рф:8443/x")->host(), "xn--e1afmkfd.xn--p1ai");
  // A non-special URL keeps its host opaque: non-ASCII is percent-encoded, case is kept.
  EXPECT_EQ(href_of("sc://Ñ.test/"), "sc://%C3%91.test/");
  EXPECT_FALSE(Url::parse("https://a.xn--pokxncvks/"));
  EXPECT_FALSE(Url::parse("https://%FF.example/"));
}

TEST(UrlTest, TheBaseSchemeWithoutSlashesIsAPathOfTheBase) {
  EXPECT_EQ(href_of("https:service.example/account", "https://evil.example/page"),
            "https://evil.example/service.example/account");
  EXPECT_EQ(href_of("https:/service.example/", "https://evil.example/page"),
            "https://evil.example/service.example/");
  EXPECT_EQ(href_of("https:", "https://evil.example/page?q#f"), "https://evil.example/page?q");
  // Another special scheme names a host, slashes or not.
  EXPECT_EQ(href_of("http:service.example/", "https://evil.example/"), "http://service.example/");
  EXPECT_EQ(href_of("x", "sc://host"), "sc://host/x");
  EXPECT_EQ(href_of("#x", "data:,"), "data:,#x");
}

TEST(UrlTest, UserinfoKeepsItsPercentSigns) {
  EXPECT_EQ(href_of("https://a%:b%@example.com/"), "https://a%:b%@example.com/");
  EXPECT_FALSE(Url::parse("sc://@/"));
  EXPECT_FALSE(Url::parse("sc://:12/"));
}

}  // namespace
}  // namespace qor
