#include "core/util/text.h"

#include <gtest/gtest.h>

namespace qor {
namespace {

TEST(TextTest, TrimRemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"  tok en \n", "tok en"},
      {"\t\r\n\v\f", ""},
      {"\u00A0\u2003tok\u3000\u2029", "tok"},
      {"\u0085tok\u202F", "tok"},
      {"\u200Btok", "\u200Btok"},  // zero-width space is not white space
      {"tok\xFF ", "tok\xFF"},     // a malformed byte stops the trim, the space before it goes
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim_unicode_whitespace(c.input), c.expected);
  }
}

TEST(TextTest, Utf8ValidityRejectsMalformedSequences) {
  EXPECT_TRUE(is_valid_utf8("Windows · ПК 😀"));
  for (const std::string bad :
       {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

}  // namespace
}  // namespace qor
