/*
 * Checks parse_json's limits and errors: nesting depth (64 by default), input size checked before
 * any reading, optional refusal of repeated keys, and one error message for any invalid text
 * instead of an exception.
 */
#include "core/util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace qor {
namespace {

// `levels` arrays or objects around a value.
std::string nested_arrays(std::size_t levels, std::string_view inner = "1") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}
// Builds {"a":{"a":...1...}} with levels objects, each opened by the 5-byte {"a": prefix.
std::string nested_objects(std::size_t levels) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) {
    text += R"({"a":)";
  }
  return text + "1" + std::string(levels, '}');
}

// Depth counts containers, so 64 is the last accepted level whether the innermost holds a value or
// is empty; wrapping 64 arrays in an object member makes 65. The never-closed run shows the limit
// stops reading before the text is found incomplete.
TEST(ParseJsonTest, RefusesNestingPastTheLimitBeforeBuildingTheValue) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"64 arrays", nested_arrays(64), true},
      {"64 objects", nested_objects(64), true},
      {"64 levels, empty inside", nested_arrays(64, ""), true},
      {"65 arrays", nested_arrays(65), false},
      {"65 objects", nested_objects(65), false},
      {"65 levels, empty inside", nested_arrays(65, ""), false},
      {"100000 arrays", nested_arrays(100000), false},
      {"100000 objects", nested_objects(100000), false},
      {"100000 arrays, never closed", std::string(100000, '['), false},
      {"too deep below an object member", R"({"x":)" + nested_arrays(64) + "}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_json(c.text, {});
    EXPECT_EQ(parsed.has_value(), c.accepted);
    // Only the huge inputs must name the depth limit; the short 65-level texts just need refusing.
    if (!c.accepted && c.text.size() > 1000) {
      EXPECT_EQ(parsed.error(), "nested deeper than 64 levels");
    }
  }
  const auto shallow = parse_json(nested_arrays(3), {.max_depth = 2});
  ASSERT_FALSE(shallow);
  EXPECT_EQ(shallow.error(), "nested deeper than 2 levels");
}

// The bound is inclusive: the text is 14 bytes, so max_bytes 14 accepts and 13 gives "larger than
// 13 bytes", naming the limit rather than the length.
TEST(ParseJsonTest, RefusesTextsLongerThanTheLimitUnread) {
  const std::string text = R"(["0123456789"])";
  EXPECT_TRUE(parse_json(text, {.max_bytes = text.size()}));
  const auto longer = parse_json(text, {.max_bytes = text.size() - 1});
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error(), "larger than 13 bytes");
  // Unread: even invalid text past the limit reports the length.
  EXPECT_EQ(parse_json("{{{{", {.max_bytes = 3}).error(), "larger than 3 bytes");
}

// Keys are compared within one object only: the same key in sibling objects or at different depths
// is fine, while a repeat inside a nested object is refused just like one at the top.
TEST(ParseJsonTest, RepeatedKeysAreRefusedOnlyWhenAsked) {
  struct Case {
    const char* text;
    bool strict_accepts;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", true},        {R"({"a":1,"a":2})", false},
      {R"({"x":{"a":1,"a":2}})", false}, {R"([{"a":1},{"a":2}])", true},
      {R"({"a":{"a":{"a":1}}})", true},  {R"({"a":{"b":1},"b":2})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(parse_json(c.text, {})) << "the last repeat wins by default";
    const auto strict = parse_json(c.text, {.refuse_repeated_keys = true});
    EXPECT_EQ(strict.has_value(), c.strict_accepts);
    if (!strict) {
      EXPECT_EQ(strict.error(), "repeated key");
    }
  }
  EXPECT_EQ(*parse_json(R"({"a":1,"a":2})", {}), Json({{"a", 2}}));
}

TEST(ParseJsonTest, InvalidTextIsAnErrorNotAnException) {
  // Empty text, unclosed and trailing-comma containers, a truncated literal, an invalid UTF-8
  // byte, two top-level values, a missing colon and an out-of-range number all map to the same
  // message.
  for (const char* text : {"", "{", "[1,]", "nul", "\"\xFF\"", "1 2", "{\"a\" 1}", "[1e99999]"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_json(text, {});
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "not valid JSON");
  }
  // Surrounding whitespace and non-ASCII text are accepted.
  EXPECT_EQ(*parse_json(R"( {"k":[1,"ü",null]} )", {}), Json::parse(R"({"k":[1,"ü",null]})"));
}

}  // namespace
}  // namespace qor
