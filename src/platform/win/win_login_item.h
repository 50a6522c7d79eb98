// Launch at login on Windows: a REG_SZ value under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run holding the executable's quoted path,
// changed by running the system's reg.exe (from the system folder, never found by search) and
// waiting for it. An exit code other than 0 is Refused.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "core/ports/login_item.h"
#include "core/service/build_config.h"

namespace qor::win {

inline constexpr std::string_view kRunKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Runs reg.exe with the arguments and waits for its exit code.
using RegRunner = std::function<Result<DWORD>(const std::vector<std::wstring>& arguments)>;

// The system's reg.exe.
[[nodiscard]] Result<DWORD> run_reg_exe(const std::vector<std::wstring>& arguments);

class WinLoginItem final : public LoginItem {
 public:
  // value_name is the product name; tests give one of their own, and may stand in for reg.exe.
  explicit WinLoginItem(std::string value_name = std::string(build::kProductName),
                        RegRunner run = run_reg_exe)
      : value_name_(std::move(value_name)), run_(std::move(run)) {}

  Result<Outcome> enable(const std::filesystem::path& executable) override;
  Result<Outcome> disable() override;

 private:
  Result<Outcome> outcome_of(const std::vector<std::wstring>& arguments);

  std::string value_name_;
  RegRunner run_;
};

}  // namespace qor::win
