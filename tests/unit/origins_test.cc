#include "core/service/origins.h"

#include <gtest/gtest.h>

namespace qor::service {
namespace {

constexpr Hosts kHosts{"app.qor.club", "qor.club", "www.qor.club"};
constexpr Hosts kPortedHosts{"127.0.0.1:39443", "[::1]:8443", "WWW.Qor.Club:443"};

TEST(OriginsTest, OriginsAreLowerCaseHttpsWithoutTheDefaultPort) {
  EXPECT_EQ(service_origins(kPortedHosts),
            (std::vector<std::string>{"https://127.0.0.1:39443", "https://[::1]:8443",
                                      "https://www.qor.club"}));
  EXPECT_EQ(bridge_origins(kHosts),
            (std::vector<std::string>{"https://app.qor.club", "https://qor.club"}));
}

TEST(OriginsTest, OriginTable) {
  struct Case {
    const char* origin;
    const Hosts& hosts;
    bool admitted;
  };
  const Case cases[] = {
      {"https://app.qor.club", kHosts, true},
      {"https://qor.club", kHosts, true},
      {"https://www.qor.club", kHosts, true},
      {"HTTPS://APP.QOR.CLUB", kHosts, true},
      {"https://app.qor.club:443", kHosts, false},
      {"https://app.qor.club:8443", kHosts, false},
      {"http://app.qor.club", kHosts, false},
      {"null", kHosts, false},
      {"", kHosts, false},
      {"https://app.qor.club.", kHosts, false},
      {"https://user@app.qor.club", kHosts, false},
      {"https://app.qor.club/", kHosts, false},
      {"https://evil.app.qor.club", kHosts, false},
      {"https://app.qor.club.evil", kHosts, false},
      {"qor-asset://localhost", kHosts, false},
      {"https://127.0.0.1:39443", kPortedHosts, true},
      {"https://127.0.0.1", kPortedHosts, false},
      {"https://127.0.0.1:39444", kPortedHosts, false},
      {"https://[::1]:8443", kPortedHosts, true},
      {"https://::1:8443", kPortedHosts, false},
      {"https://www.qor.club", kPortedHosts, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(is_service_origin(c.origin, c.hosts), c.admitted);
  }
}

TEST(OriginsTest, HostNameTable) {
  const std::pair<const char*, bool> cases[] = {
      {"app.qor.club", true}, {"APP.Qor.Club", true}, {"www.qor.club", true},
      {"qor.club", true},     {"app.qor.club.", false}, {"qor.club:443", false},
      {"", false},            {"club", false},
  };
  for (const auto& [host, admitted] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(is_service_host_name(host, kHosts), admitted);
  }
  EXPECT_TRUE(is_service_host_name("[::1]", kPortedHosts));
  EXPECT_TRUE(is_service_host_name("127.0.0.1", kPortedHosts));
}

TEST(OriginsTest, HostAndPortTable) {
  struct Case {
    const char* host;
    const char* port;
    const Hosts& hosts;
    bool admitted;
  };
  const Case cases[] = {
      {"app.qor.club", "", kHosts, true},       {"app.qor.club", "443", kHosts, true},
      {"App.Qor.Club", "", kHosts, true},       {"app.qor.club", "8443", kHosts, false},
      {"app.qor.club.", "", kHosts, false},     {"", "", kHosts, false},
      {"127.0.0.1", "39443", kPortedHosts, true}, {"127.0.0.1", "", kPortedHosts, false},
      {"[::1]", "8443", kPortedHosts, true},    {"www.qor.club", "", kPortedHosts, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " port " + c.port);
    EXPECT_EQ(is_service_host(c.host, c.port, c.hosts), c.admitted);
  }
}

TEST(OriginsTest, UrlTable) {
  const std::pair<const char*, bool> cases[] = {
      {"https://app.qor.club/news?id=1#top", true},
      {"https://APP.QOR.CLUB:443/", true},
      {"https://user:pass@qor.club/x", true},
      {"https://www.qor.club", true},
      {"http://app.qor.club/", false},
      {"https://app.qor.club:8443/", false},
      {"https://app.qor.club.evil/", false},
      {"https://evil/?https://app.qor.club/", false},
      {"//app.qor.club/", false},
      {"/news", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& [url, admitted] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(is_service_url(url, kHosts), admitted);
  }
  EXPECT_TRUE(is_service_url("https://[::1]:8443/x", kPortedHosts));
}

}  // namespace
}  // namespace qor::service
