#include "core/host/page_scripts.h"

#include <gtest/gtest.h>

#include "core/context/main_window.h"
#include "core/service/build_config.h"
#include "core/service/origins.h"
#include "core/util/result.h"

namespace qor {
namespace {

// The text between "const NAME = " and the end of its line, without the ";".
std::string literal_of(const std::string& script, std::string_view name) {
  const std::string head = "const " + std::string(name) + " = ";
  const auto at = script.find(head);
  if (at == std::string::npos) {
    return "<missing>";
  }
  const auto begin = at + head.size();
  const auto end = script.find(";\n", begin);
  return script.substr(begin, end - begin);
}

TEST(PageScriptsTest, EveryTokenIsWrittenAsOneLiteralAndNothingInItIsReplaced) {
  const std::string tokens[] = {
      "plain",
      "__QOR_SAVED_TOKEN__",
      "a__QOR_VERSION__b",
      "__QOR_BRIDGE_ORIGINS__",
      R"(quote " and back\slash)",
      "line\u2028separator\u2029paragraph",
      "</script><script>alert(1)</script>",
      "",
  };
  for (const auto& token : tokens) {
    SCOPED_TRACE(token);
    const std::string script = bridge_script(token);
    EXPECT_EQ(Json::parse(literal_of(script, "SAVED_TOKEN")), token);
    EXPECT_EQ(Json::parse(literal_of(script, "VERSION")), std::string(build::kVersion));
    EXPECT_EQ(Json::parse(literal_of(script, "BRIDGE_ORIGINS")), Json(service::bridge_origins()));
  }
}

TEST(PageScriptsTest, TextAValueBringsInIsNeverSearchedAgain) {
  EXPECT_EQ(fill_placeholders("[A][B][A]", {{"A", "B"}, {"B", "A"}}), "[B][A][B]");
  EXPECT_EQ(fill_placeholders("AAA", {{"A", "AA"}}), "AAAAAA");
  EXPECT_EQ(fill_placeholders("no placeholder", {{"A", "x"}}), "no placeholder");
  EXPECT_EQ(fill_placeholders("", {{"A", "x"}}), "");
}

TEST(PageScriptsTest, InvokeFunctionServesTheAssetAndServiceOriginsAtTheIpcAddress) {
  const std::string script = invoke_script();
  Json origins = Json::array({service::kAssetOrigin});
  for (const auto& origin : service::service_origins()) {
    origins.push_back(origin);
  }
  EXPECT_EQ(Json::parse(literal_of(script, "ORIGINS")), origins);
  EXPECT_EQ(Json::parse(literal_of(script, "IPC_URL")), std::string(service::kIpcUrl));
  EXPECT_EQ(script.find("__QOR_"), std::string::npos);
}

TEST(PageScriptsTest, TheHostsCallsIntoTheMainWindowRunOnlyOnTheBridgesOrigins) {
  const std::string script = main_page_script("f(1); // the page's hook");
  std::string condition;
  for (const std::string& origin : service::bridge_origins()) {
    condition += (condition.empty() ? "" : "||") + ("window.location.origin===\"" + origin + "\"");
  }
  EXPECT_EQ(script, "if(" + condition + "){f(1); // the page's hook\n}");
  EXPECT_EQ(script.find(service::https_origin(service::kWwwHost)), std::string::npos);
}

}  // namespace
}  // namespace qor
