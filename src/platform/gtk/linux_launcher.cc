/*
 * Starts a program through GLib without waiting for it, with the program's path as argv[0]
 * followed by the given arguments, and reports GLib's error text when the spawn fails.
 */
#include "platform/gtk/linux_launcher.h"

#include <glib.h>

#include <vector>

namespace qor::gtk {

Result<void> LinuxLauncher::launch(const std::filesystem::path& program,
                                   std::span<const std::string> arguments) {
  const std::string file = program.string();
  std::vector<char*> argv;
  // argv points into `file` and `arguments`, so both must outlive the spawn call; GLib takes
  // non-const char pointers.
  argv.push_back(const_cast<char*>(file.c_str()));
  for (const auto& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  // GLib reads argv up to this null terminator.
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    std::string message = error != nullptr ? error->message : "the program could not start";
    g_clear_error(&error);
    return fail(std::move(message));
  }
  return {};
}

}  // namespace qor::gtk
