// The process environment on Windows, read as UTF-16 and handed on as UTF-8. A value that is
// not valid UTF-16 (an unpaired surrogate) counts as unset.
#pragma once

#include "core/ports/environment.h"

namespace qor::win {

class WinEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace qor::win
