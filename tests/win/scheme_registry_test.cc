/*
 * Registers a unique URL scheme twice under HKCU\Software\Classes and checks that the second call
 * replaces the executable path in each of the scheme's entries.
 */
#include "platform/win/win_scheme_registry.h"

#include <gtest/gtest.h>

#include "win_test_support.h"

namespace qor::win {
namespace {

using testing::read_user_string;

TEST(SchemeRegistryTest, WritesTheFourEntriesForTheExecutable) {
  const std::string scheme = testing::unique_name("qorclub-test-");
  const std::wstring key = L"Software\\Classes\\" + to_wide(scheme);
  WinSchemeRegistry registry;
  ASSERT_TRUE(registry.register_scheme(scheme, L"C:\\Old\\qor-club.exe"));
  ASSERT_TRUE(registry.register_scheme(scheme, L"C:\\Program Files\\QOR CLUB ä\\qor-club.exe"));

  EXPECT_EQ(read_user_string(key, nullptr), L"URL:" + to_wide(scheme) + L" protocol");
  EXPECT_EQ(read_user_string(key, L"URL Protocol"), L"");
  EXPECT_EQ(read_user_string(key + L"\\DefaultIcon", nullptr),
            L"C:\\Program Files\\QOR CLUB ä\\qor-club.exe,0");
  EXPECT_EQ(read_user_string(key + L"\\shell\\open\\command", nullptr),
            L"\"C:\\Program Files\\QOR CLUB ä\\qor-club.exe\" \"%1\"");
  // The key is deleted with its subkeys so it does not stay in the registry shared by the run's
  // tests.
  EXPECT_EQ(::RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()), ERROR_SUCCESS);
}

}  // namespace
}  // namespace qor::win
