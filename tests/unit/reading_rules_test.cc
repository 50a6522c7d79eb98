/*
 * Table-driven checks of the JSON reading helpers and the service link builder, with each case
 * tagged by SCOPED_TRACE so a failure shows its input. text_field follows keys through nested
 * objects, and int_field reads an int64 member. clip_text and first_chars cut text by Unicode
 * scalar values, and service_link appends form-encoded pairs to service::base_url(). The readers
 * return an empty string or 0 on any miss rather than an error.
 */
#include "core/live/reading_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/live/service_link.h"
#include "core/service/service.h"

namespace qor {
namespace {

TEST(ReadingRulesTest, TextFieldFollowsObjectsAndTakesStringsOnly) {
  const Json value = Json::parse(
      R"({"id":42,"name":"Ann","from":{"name":"Bob","n":null},"list":["x"],"empty":""})");
  struct Case {
    std::initializer_list<std::string_view> path;
    std::string expected;
  };
  // An empty result covers every failing path: a number, an object or null at the end, an absent
  // key, an array, a step into a string, and an empty string, which looks the same as a miss.
  const Case cases[] = {
      {{"name"}, "Ann"}, {{"from", "name"}, "Bob"}, {{"id"}, ""},
      {{"from"}, ""},    {{"from", "n"}, ""},       {{"missing"}, ""},
      {{"list"}, ""},    {{"name", "x"}, ""},       {{"empty"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string_view>(c.path)));
    EXPECT_EQ(text_field(value, c.path), c.expected);
  }
  // A key path applied to a top-level array or a bare string finds nothing.
  EXPECT_EQ(text_field(Json::parse(R"(["name"])"), {"name"}), "");
  EXPECT_EQ(text_field(Json("top"), {"name"}), "");
}

TEST(ReadingRulesTest, IntFieldTakesIntegersAndSignedDigitStrings) {
  struct Case {
    const char* member;
    std::int64_t expected;
  };
  // A value must fit int64 exactly: 2^63 - 1 and -2^63 pass, while one past the top gives 0,
  // whether written as a number or a string. A string may hold one optional sign and then ASCII
  // digits only, so "007" reads as 7. Spaces, hex, fractions, exponents and full-width digits give
  // 0.
  const Case cases[] = {
      {"42", 42},
      {"-7", -7},
      {R"("42")", 42},
      {R"("+42")", 42},
      {R"("-42")", -42},
      {R"("007")", 7},
      {"9223372036854775807", 9223372036854775807},
      {R"("-9223372036854775808")", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},
      {R"("9223372036854775808")", 0},
      {"18446744073709551616", 0},
      {"4.2", 0},
      {"42.0", 0},
      {"1e3", 0},
      {R"("4.2")", 0},
      {R"("1e3")", 0},
      {R"(" 4 2")", 0},
      {R"(" 42")", 0},
      {R"("42 ")", 0},
      {R"("")", 0},
      {R"("-")", 0},
      {R"("+")", 0},
      {R"("+-4")", 0},
      {R"("--4")", 0},
      {R"("0x1F")", 0},
      {R"("４２")", 0},
      {"true", 0},
      {"null", 0},
      {"[42]", 0},
      {R"({"v":42})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(int_field(Json::parse(std::string(R"({"v":)") + c.member + "}"), "v"), c.expected);
  }
  EXPECT_EQ(int_field(Json::parse(R"({"w":1})"), "v"), 0);
  EXPECT_EQ(int_field(Json::parse("[1]"), "v"), 0);
}

TEST(ReadingRulesTest, ClipTextCollapsesWhiteSpaceAndCountsScalarValues) {
  const std::string letters180(180, 'a');
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // White space, including no-break and line-separator marks, collapses to single spaces and is
  // trimmed before the limit counts scalar values. For "ab  cd" with limit 3, the text collapses
  // to "ab cd", keeps "ab " and then adds the ellipsis.
  const Case cases[] = {
      {"  hello \n\r\n\t  world  ", 180, "hello world"},
      {"\u00A0\u3000один\u2028\u2029два\u202F", 180, "один два"},
      {"zero\u200Bwidth", 180, "zero\u200Bwidth"},  // U+200B is not white space
      {letters180, 180, letters180},
      {letters180 + "b", 180, letters180 + "…"},
      {"ёжик в тумане", 4, "ёжик…"},
      {"😀😀😀", 2, "😀😀…"},
      {"ab  cd", 3, "ab …"},
      {" \n\t ", 5, ""},
      {"", 5, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clip_text(c.text, c.limit), c.expected);
  }
}

TEST(ReadingRulesTest, FirstCharsCutsByScalarValuesWithoutAMark) {
  EXPECT_EQ(first_chars("ёжик в тумане", 4), "ёжик");
  // The emoji counts as one value, not four UTF-8 bytes, so a cut never splits a character.
  EXPECT_EQ(first_chars("😀a😀", 2), "😀a");
  EXPECT_EQ(first_chars("  keeps  spaces ", 9), "  keeps  ");
  EXPECT_EQ(first_chars("short", 10), "short");
  EXPECT_EQ(first_chars("abc", 0), "");
}

TEST(ServiceLinkTest, EncodesPairsAsAFormInTheirOrder) {
  const std::string base = service::base_url();
  struct Case {
    QueryPairs pairs;
    std::string query;
  };
  // Pairs keep their given order, and a space becomes '+'. '~' and !'() are percent-encoded, and
  // non-ASCII text is encoded byte by byte in uppercase hex.
  const Case cases[] = {
      {{{"mobile_open", "dm"}, {"conversation", "42"}}, "?mobile_open=dm&conversation=42"},
      {{{"post", "7"}, {"mobile_open", "news"}}, "?post=7&mobile_open=news"},
      {{{"q", "a b&c=d"}}, "?q=a+b%26c%3Dd"},
      {{{"keep", "*-._~!'()"}}, "?keep=*-._%7E%21%27%28%29"},
      {{{"subject", "Привет/😀"}}, "?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2F%F0%9F%98%80"},
      {{{"", ""}}, "?="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(service_link(c.pairs), base + c.query);
  }
}

}  // namespace
}  // namespace qor
