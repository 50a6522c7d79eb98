// The URL reader against the URL Standard's own conformance table, the Web Platform Tests'
// urltestdata.json, read from the checkout's sibling folder ../shared/url (see its README; the
// table is not copied into the project). Per case: failure, or the serialisation and each part
// through the accessors. User name and password have no accessors (no caller needs them): they
// are compared through href. The table has no file: cases; the client refuses file: addresses in
// its navigation policy, not in the reader.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/util/url.h"

#ifndef QOR_URL_TEST_DATA
#error "QOR_URL_TEST_DATA must name urltestdata.json"
#endif

namespace qor {
namespace {

// The table holds lone surrogates ("\uD800"), which a JavaScript URL parser meets as U+FFFD (a
// USVString) and nlohmann's reader refuses: they are read as "\uFFFD".
std::string replace_lone_surrogates(std::string_view json) {
  const auto unit = [&](std::size_t at) -> long {
    if (at + 6 > json.size() || json[at] != '\\' || json[at + 1] != 'u') {
      return -1;
    }
    return std::stol(std::string(json.substr(at + 2, 4)), nullptr, 16);
  };
  std::string out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    if (json[i] != '\\') {
      out += json[i];
      continue;
    }
    const long first = unit(i);
    if (first < 0xD800 || first > 0xDFFF) {
      out += json.substr(i, 2);  // any other escape, "\\" included
      ++i;
      continue;
    }
    const long second = unit(i + 6);
    if (first <= 0xDBFF && second >= 0xDC00 && second <= 0xDFFF) {
      out += json.substr(i, 12);
      i += 11;
    } else {
      out += "\\uFFFD";
      i += 5;
    }
  }
  return out;
}

// The URL API's "?query" and "#fragment": empty for none and for an empty one alike.
std::string prefixed(const std::optional<std::string>& part, char prefix) {
  return part && !part->empty() ? prefix + *part : std::string();
}

TEST(UrlConformanceTest, AgreesWithTheUrlStandardsTable) {
  std::ifstream file(QOR_URL_TEST_DATA);
  if (!file) {
    GTEST_SKIP() << QOR_URL_TEST_DATA
                 << " is missing: the URL Standard's conformance table lives in the checkout's "
                    "sibling folder ../shared/url, which this clone does not have";
  }
  std::stringstream text;
  text << file.rdbuf();
  const Json table = Json::parse(replace_lone_surrogates(text.str()));
  int cases = 0;
  int agreeing = 0;
  for (const auto& c : table) {
    if (!c.is_object()) {
      continue;  // a comment
    }
    ++cases;
    const std::string input = c.at("input");
    Result<Url> url = fail("no base");
    if (c.at("base").is_null()) {
      url = Url::parse(input);
    } else if (const auto base = Url::parse(c.at("base").get<std::string>())) {
      url = Url::parse(input, *base);
    }
    std::string why;
    if (c.value("failure", false)) {
      if (url) {
        why = "expected failure, got " + url->href();
      }
    } else if (!url) {
      why = "expected " + c.at("href").get<std::string>() + ", got failure (" + url.error() + ")";
    } else {
      const auto compare = [&](std::string_view name, const std::string& got,
                               const std::string& expected) {
        if (got != expected) {
          why.append(name).append(" ").append(got);
          why.append(" (expected ").append(expected).append(") ");
        }
      };
      compare("href", url->href(), c.at("href"));
      compare("scheme", url->scheme() + ":", c.at("protocol"));
      compare("host", url->host(), c.at("hostname"));
      compare("port", url->port(), c.at("port"));
      compare("path", url->path(), c.at("pathname"));
      compare("query", prefixed(url->query(), '?'), c.at("search"));
      compare("fragment", prefixed(url->fragment(), '#'), c.at("hash"));
    }
    if (why.empty()) {
      ++agreeing;
    } else {
      ADD_FAILURE() << "input " << Json(input).dump() << " base " << c.at("base").dump() << ": "
                    << why;
    }
  }
  std::cout << agreeing << " of " << cases << " cases agree\n";
  EXPECT_GT(cases, 500);
}

}  // namespace
}  // namespace qor
