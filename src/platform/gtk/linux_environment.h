// The process environment on Linux.
#pragma once

#include "core/ports/environment.h"

namespace qor::gtk {

class LinuxEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace qor::gtk
