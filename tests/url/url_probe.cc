// Prints the client's URL serialisation for every case of a table, for a comparison with a WHATWG
// parser: reads a JSON array of {"input", "base"?} and writes a JSON array of {"href"} or
// {"error"}, one element per case.
#include <fstream>
#include <iostream>

#include "core/util/url.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: url_probe CASES.json\n";
    return 2;
  }
  std::ifstream file(argv[1]);
  const qor::Json cases = qor::Json::parse(file);
  qor::Json out = qor::Json::array();
  for (const auto& c : cases) {
    const std::string input = c.at("input");
    qor::Result<qor::Url> url = qor::fail("no base");
    if (c.contains("base")) {
      if (const auto base = qor::Url::parse(c.at("base").get<std::string>())) {
        url = qor::Url::parse(input, *base);
      }
    } else {
      url = qor::Url::parse(input);
    }
    out.push_back(url ? qor::Json{{"href", url->href()}} : qor::Json{{"error", url.error()}});
  }
  std::cout << out.dump(1) << "\n";
  return 0;
}
