#include "core/links/steam_login.h"

#include <gtest/gtest.h>

#include "core/service/service.h"
#include "fakes/fakes.h"

namespace qor {
namespace {

template <typename T>
std::string error_of(const Result<T>& result) {
  return result ? std::string() : result.error();
}

TEST(SteamLoginAddressTest, Table) {
  const std::string base = service::base_url();
  const std::string service_name(service::host_name(service::kHost));
  struct Case {
    std::string url;
    std::string expected;  // the address, or the error
  };
  const Case cases[] = {
      // "mobile" goes from the two sign-in paths; other pairs keep their order.
      {"/auth/steam?a=1&mobile=1&b=2", base + "auth/steam?a=1&b=2"},
      {"/auth/steam/?mobile=1", base + "auth/steam/"},
      {"auth/steam/callback?mobile=1&openid.ns=http://x/?y#done",
       base + "auth/steam/callback?openid.ns=http%3A%2F%2Fx%2F%3Fy#done"},
      {"/auth/steam?Mobile=1&MOBILE=2&mobile", base + "auth/steam?Mobile=1&MOBILE=2"},
      {"/auth/steam?mobil%65=1&x=a+b%20c", base + "auth/steam?x=a+b+c"},
      // A longer path is loaded as it is, parameters included.
      {"/auth/steam/other?mobile=1", base + "auth/steam/other?mobile=1"},
      {"/auth/steamx?mobile=1", base + "auth/steamx?mobile=1"},
      // The service's scheme without "//" names a path on the service, as in the web engine (and
      // "https:" alone the service root), never another host.
      {"https:auth/steam?mobile=1", base + "auth/steam"},
      {"https:/evil.test/auth/steam", base + "evil.test/auth/steam"},
      {"https:evil.test", base + "evil.test"},
      {"https:", base},
      // Absolute addresses: any scheme, the three service hosts only.
      {"http://" + std::string(service::kHost) + "/auth/steam?mobile=1",
       "http://" + std::string(service::kHost) + "/auth/steam"},
      {"https://" + std::string(service::kWwwHost) + "/x",
       "https://" + std::string(service::kWwwHost) + "/x"},
      {"https://steamcommunity.com/openid/login", "steam_url_host_not_allowed"},
      {"https://" + service_name + ":1/auth/steam", "steam_url_host_not_allowed"},
      {"//evil.test/auth/steam", "steam_url_host_not_allowed"},
      {"\\\\evil.test/auth/steam", "steam_url_host_not_allowed"},
      {"mailto:a@b.c", "steam_url_host_not_allowed"},
      {"http:evil.test/auth/steam", "steam_url_host_not_allowed"},
      {"https://пример.рф/auth/steam", "steam_url_host_not_allowed"},
      {"https://", "invalid_steam_url"},
      {"http://[::1", "invalid_steam_url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const auto address = steam_login_address(c.url);
    EXPECT_EQ(address ? *address : address.error(), c.expected);
  }
}

TEST(OpenSteamLoginTest, LoadsInTheMainWindowOrFails) {
  testing::FakeHost fake;
  EXPECT_EQ(error_of(open_steam_login(fake.host, "/auth/steam")), "main_window_missing");
  EXPECT_EQ(error_of(open_steam_login(fake.host, "https://evil.test/")),
            "steam_url_host_not_allowed");
  (void)fake.shell.create_window(WindowSpec{.label = "main"});
  fake.shell.calls.clear();
  ASSERT_TRUE(open_steam_login(fake.host, "/auth/steam?mobile=1&next=%2F"));
  EXPECT_EQ(fake.shell.calls, std::vector<std::string>{"navigate main " + service::base_url() +
                                                       "auth/steam?next=%2F"});
}

}  // namespace
}  // namespace qor
