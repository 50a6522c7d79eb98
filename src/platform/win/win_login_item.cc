/*
 * Adds or removes the login value by running reg.exe through the injected runner and mapping its
 * exit code to an outcome. The default runner builds the path to reg.exe from GetSystemDirectoryW,
 * so it never searches for the program.
 */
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
  // A length at or above the buffer size means the folder did not fit in MAX_PATH characters, so
  // this fails rather than returning a cut path.
  if (length == 0 || length >= folder.size()) {
    return fail(system_message(::GetLastError()));
  }
  folder.resize(length);
  return std::filesystem::path(folder) / L"reg.exe";
}

}  // namespace

Result<DWORD> run_reg_exe(const std::vector<std::wstring>& arguments) {
  const auto program = reg_exe();
  if (!program) {
    return fail(program.error());
  }
  return run_and_wait(*program, arguments);
}

Result<LoginItem::Outcome> WinLoginItem::outcome_of(const std::vector<std::wstring>& arguments) {
  const auto exit_code = run_(arguments);
  if (!exit_code) {
    return fail(exit_code.error());
  }
  return *exit_code == 0 ? Outcome::Done : Outcome::Refused;
}

Result<LoginItem::Outcome> WinLoginItem::enable(const std::filesystem::path& executable) {
  // /f overwrites an existing value without asking, and the quotes keep a path with spaces one
  // program.
  return outcome_of({L"ADD", to_wide(kRunKey), L"/v", to_wide(value_name_), L"/t", L"REG_SZ",
                     L"/d", L"\"" + executable.native() + L"\"", L"/f"});
}

Result<LoginItem::Outcome> WinLoginItem::disable() {
  return outcome_of({L"DELETE", to_wide(kRunKey), L"/v", to_wide(value_name_), L"/f"});
}

}  // namespace qor::win
