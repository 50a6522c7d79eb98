// Launch at login on Windows: a REG_SZ value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the executable's quoted path,
// changed by running the system's reg.exe (from the system folder, never found by search) and
// waiting for it. An exit code other than 0 is Refused.
#pragma once

#include <string>

#include "core/ports/login_item.h"
#include "core/service/build_config.h"

namespace qor::win {

inline constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class WinLoginItem final : public LoginItem {
 public:
  // value_name is the product name; tests give one of their own.
  explicit WinLoginItem(std::string value_name = std::string(build::kProductName))
      : value_name_(std::move(value_name)) {}

  Result<Outcome> enable(const std::filesystem::path& executable) override;
  Result<Outcome> disable() override;

 private:
  std::string value_name_;
};

}  // namespace qor::win
