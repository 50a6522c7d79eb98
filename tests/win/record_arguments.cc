// Test child for the launcher: writes the arguments it was given (after its own path), one per
// line in UTF-8, to %QOR_RECORD_DIR%\arguments.txt, then waits until a file "release" appears
// there (at most 60 s) and writes "done".
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/win_text.h"

int main() {
  wchar_t dir[MAX_PATH];
  if (::GetEnvironmentVariableW(L"QOR_RECORD_DIR", dir, MAX_PATH) == 0) {
    return 2;
  }
  const std::filesystem::path folder(dir);
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::string text;
  for (int i = 1; i < count; ++i) {
    text += qor::win::to_utf8(argv[i]).value_or("<invalid>") + "\n";
  }
  ::LocalFree(argv);
  std::ofstream(folder / L"arguments.tmp", std::ios::binary) << text;
  std::filesystem::rename(folder / L"arguments.tmp", folder / L"arguments.txt");
  for (int waited = 0; waited < 3000 && !std::filesystem::exists(folder / L"release"); ++waited) {
    ::Sleep(20);
  }
  std::ofstream(folder / L"done") << "done";
  return 0;
}
