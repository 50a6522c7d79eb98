/*
 * Checks that command_line builds a line that CommandLineToArgvW splits back into the program path
 * and every argument unchanged, one at a time and all together. It also checks that quote_argument
 * adds quotes only where they are needed.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <vector>

#include "platform/win/win_process.h"

namespace qor::win {
namespace {

std::vector<std::wstring> split_like_the_child(const std::wstring& line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
  // CommandLineToArgvW returns one block that LocalFree releases, so the strings are copied out
  // before it is freed.
  std::vector<std::wstring> result(argv, argv + count);
  ::LocalFree(argv);
  return result;
}

TEST(CommandLineTest, EveryArgumentComesBackExactlyThroughCommandLineToArgvW) {
  const std::vector<std::wstring> arguments = {
      L"/S",
      L"/UPDATE",
      L"\"C:\\Program Files\\QOR CLUB\\qor-club.exe\"",
      L"",
      L"two words",
      L"tab\tand\nnewline",
      L"trailing backslash\\",
      L"C:\\dir\\",
      L"back\\\\\"quote",
      L"\\\\server\\share\\x",
      L"qorclub://open?a=1&b=\"2\" /S",
      L"ü 字 \U0001F600",
  };
  const std::filesystem::path program = L"C:\\Program Files\\QOR CLUB ä\\qor-club.exe";
  for (const auto& argument : arguments) {
    SCOPED_TRACE(::testing::PrintToString(argument));
    const std::vector<std::wstring> one = {argument};
    EXPECT_EQ(split_like_the_child(command_line(program, one)),
              (std::vector<std::wstring>{program.native(), argument}));
  }
  std::vector<std::wstring> all = {program.native()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split_like_the_child(command_line(program, arguments)), all);
}

TEST(CommandLineTest, PlainArgumentsStayUnquoted) {
  EXPECT_EQ(quote_argument(L"/S"), L"/S");
  EXPECT_EQ(quote_argument(L"C:\\dir\\"), L"C:\\dir\\");
  EXPECT_EQ(quote_argument(L"a b\\"), L"\"a b\\\\\"");
}

}  // namespace
}  // namespace qor::win
