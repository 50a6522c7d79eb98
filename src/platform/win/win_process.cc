#include "platform/win/win_process.h"

#include "platform/win/win_text.h"

namespace qor::win {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  // Backslashes are literal unless a quote follows them: then each one is doubled, and one more
  // escapes the quote itself. The closing quote counts as such a quote too.
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring command_line(const std::filesystem::path& program,
                          std::span<const std::wstring> arguments) {
  // The program name is split by simpler rules (no backslash escapes), so it is only quoted.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    line += quote_argument(argument);
  }
  return line;
}

namespace {

Result<PROCESS_INFORMATION> create_process(const std::filesystem::path& program,
                                           std::span<const std::wstring> arguments,
                                           DWORD flags) {
  std::wstring line = command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The program is named in full, so the system never searches the current or the client's own
  // folder for a program of that name.
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        nullptr, &startup, &process)) {
    return fail(system_message(::GetLastError()));
  }
  return process;
}

}  // namespace

Result<DWORD> run_and_wait(const std::filesystem::path& program,
                           std::span<const std::wstring> arguments) {
  const auto process = create_process(program, arguments, CREATE_NO_WINDOW);
  if (!process) {
    return fail(process.error());
  }
  ::CloseHandle(process->hThread);
  DWORD code = 0;
  const bool finished = ::WaitForSingleObject(process->hProcess, INFINITE) == WAIT_OBJECT_0 &&
                        ::GetExitCodeProcess(process->hProcess, &code);
  const DWORD error = ::GetLastError();
  ::CloseHandle(process->hProcess);
  if (!finished) {
    return fail(system_message(error));
  }
  return code;
}

Result<void> start_detached(const std::filesystem::path& program,
                            std::span<const std::wstring> arguments) {
  const auto process = create_process(program, arguments, 0);
  if (!process) {
    return fail(process.error());
  }
  ::CloseHandle(process->hThread);
  ::CloseHandle(process->hProcess);
  return {};
}

}  // namespace qor::win
