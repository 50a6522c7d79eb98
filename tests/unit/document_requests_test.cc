/*
 * Checks DocumentRequests. It records the addresses a window has named through named(), and
 * is_document_request decides whether a request is the page's own load, given the URL it was
 * redirected from if any. A request counts when it is for a named address, or when it is a
 * redirect from a request that counted. Subresources and redirects from them do not count.
 */
#include "core/links/document_requests.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

constexpr std::string_view kSite = "https://club.test/";

TEST(DocumentRequestsTest, TheLoadsRedirectsStayItsOwnWhateverAddressThePageNames) {
  struct Case {
    const char* name;
    // What the page's script does while the load waits for its answer.
    std::vector<std::string> named_meanwhile;
  };
  // Forty later addresses, to show that a long run of names does not push out the load that is
  // still waiting.
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) {
    many.push_back(std::string(kSite) + "feed?page=" + std::to_string(i));
  }
  const Case cases[] = {
      {"nothing", {}},
      {"pushState", {"https://club.test/pushed"}},
      {"replaceState, then a fragment", {"https://club.test/replaced", "https://club.test/#x"}},
      {"an endless feed", many},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentRequests record;
    record.named(kSite);
    record.named("https://club.test/away?path=g21");
    EXPECT_TRUE(record.is_document_request("https://club.test/away?path=g21", std::nullopt));
    for (const auto& address : c.named_meanwhile) {
      record.named(address);
    }
    // Along the redirect chain, each hop counts because its source counted, even when it goes to
    // an outside host over http.
    EXPECT_TRUE(
        record.is_document_request("http://outside.test/hop", "https://club.test/away?path=g21"));
    EXPECT_TRUE(
        record.is_document_request("http://outside.test/g21?token=1", "http://outside.test/hop"));
  }
}

TEST(DocumentRequestsTest, SubresourcesAndTheirRedirectsAreNotThePages) {
  DocumentRequests record;
  record.named(kSite);
  EXPECT_TRUE(record.is_document_request(std::string(kSite), std::nullopt));
  for (const char* url :
       {"https://club.test/app.js", "http://outside.test/pixel.png", "https://frame.test/widget"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(record.is_document_request(url, std::nullopt));
  }
  EXPECT_FALSE(record.is_document_request("http://outside.test/x", "https://club.test/api"));
  EXPECT_FALSE(record.is_document_request("http://outside.test/y", "https://frame.test/widget"));
}

TEST(DocumentRequestsTest, AFirstRequestMayFollowTheAddressItWasNamedUnder) {
  // The page's script may change the address between the start of a load and its request.
  DocumentRequests record;
  record.named(kSite);
  record.named("https://club.test/next");
  record.named("https://club.test/pushed-before-the-request");
  // The request follows "next" although a later address was named before it arrived.
  EXPECT_TRUE(record.is_document_request("https://club.test/next", std::nullopt));
  EXPECT_TRUE(record.is_document_request("http://outside.test/", "https://club.test/next"));
}

}  // namespace
}  // namespace qor
