// A login entry kept in memory; it records each call and answers with a set result.
#pragma once

#include <string>
#include <vector>

#include "core/ports/login_item.h"

namespace qor::testing {

class FakeLoginItem final : public LoginItem {
 public:
  // Every call as "enable <path>" or "disable".
  std::vector<std::string> calls;
  Result<Outcome> answer = Outcome::Done;

  Result<Outcome> enable(const std::filesystem::path& executable) override {
    calls.push_back("enable " + executable.string());
    return answer;
  }
  Result<Outcome> disable() override {
    calls.push_back("disable");
    return answer;
  }
};

}  // namespace qor::testing
