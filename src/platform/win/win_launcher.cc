/*
 * Starts a program without waiting for it: each UTF-8 argument is converted to UTF-16 and handed
 * to start_detached, which quotes them into one command line.
 */
#include "platform/win/win_launcher.h"

#include <vector>

#include "platform/win/win_process.h"
#include "platform/win/win_text.h"

namespace qor::win {

Result<void> WinLauncher::launch(const std::filesystem::path& program,
                                 std::span<const std::string> arguments) {
  std::vector<std::wstring> wide;
  wide.reserve(arguments.size());
  for (const auto& argument : arguments) {
    wide.push_back(to_wide(argument));
  }
  return start_detached(program, wide);
}

}  // namespace qor::win
