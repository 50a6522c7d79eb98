// URL-scheme registration on Windows, for the current user, under
// HKEY_CURRENT_USER\Software\Classes\<scheme>:
//   (default)                       "URL:<scheme> protocol"
//   "URL Protocol"                  ""
//   DefaultIcon\(default)           <executable>,0
//   shell\open\command\(default)    "<executable>" "%1"
#pragma once

#include "core/ports/scheme_registry.h"

namespace qor::win {

class WinSchemeRegistry final : public SchemeRegistry {
 public:
  Result<void> register_scheme(std::string_view scheme,
                               const std::filesystem::path& executable) override;
};

}  // namespace qor::win
