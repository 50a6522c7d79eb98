#include "platform/win/win_login_item.h"

#include <windows.h>

#include <vector>

#include "platform/win/win_process.h"
#include "platform/win/win_text.h"

namespace qor::win {
namespace {

Result<std::filesystem::path> reg_exe() {
  std::wstring folder(MAX_PATH, L'\0');
  const UINT length = ::GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (length == 0 || length >= folder.size()) {
    return fail(system_message(::GetLastError()));
  }
  folder.resize(length);
  return std::filesystem::path(folder) / L"reg.exe";
}

Result<LoginItem::Outcome> run_reg(const std::vector<std::wstring>& arguments) {
  const auto program = reg_exe();
  if (!program) {
    return fail(program.error());
  }
  const auto exit_code = run_and_wait(*program, arguments);
  if (!exit_code) {
    return fail(exit_code.error());
  }
  return *exit_code == 0 ? LoginItem::Outcome::Done : LoginItem::Outcome::Refused;
}

}  // namespace

Result<LoginItem::Outcome> WinLoginItem::enable(const std::filesystem::path& executable) {
  return run_reg({L"ADD", to_wide(kRunKey), L"/v", to_wide(value_name_), L"/t", L"REG_SZ", L"/d",
                  L"\"" + executable.native() + L"\"", L"/f"});
}

Result<LoginItem::Outcome> WinLoginItem::disable() {
  return run_reg({L"DELETE", to_wide(kRunKey), L"/v", to_wide(value_name_), L"/f"});
}

}  // namespace qor::win
