// Starting programs on Windows without a shell. CreateProcessW takes one command-line string that
// the child splits again; the arguments are quoted so that CommandLineToArgvW (and the C
// runtime's own splitting) gives back exactly the strings given here.
#pragma once

#include <windows.h>

#include <filesystem>
#include <span>
#include <string>

#include "core/util/result.h"

namespace qor::win {

// One argument quoted for CommandLineToArgvW: left alone when it needs nothing, otherwise in
// double quotes with quotes and the backslashes before them escaped.
std::wstring quote_argument(std::wstring_view argument);

// The program path in double quotes (a Windows path holds no quote), then each argument quoted.
std::wstring command_line(const std::filesystem::path& program,
                          std::span<const std::wstring> arguments);

// Runs the program with no console window, waits for it and returns its exit code. Errors carry
// the system's message text.
[[nodiscard]] Result<DWORD> run_and_wait(const std::filesystem::path& program,
                                         std::span<const std::wstring> arguments);

// Starts the program and returns at once; both handles are closed, nothing is inherited.
[[nodiscard]] Result<void> start_detached(const std::filesystem::path& program,
                                          std::span<const std::wstring> arguments);

}  // namespace qor::win
