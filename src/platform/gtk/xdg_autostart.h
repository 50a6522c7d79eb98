// Launch at login on Linux desktops: an XDG autostart entry
// <config dir>/autostart/<application id>.desktop whose Exec line starts the given executable
// without arguments, with the application icon. The entry is replaced atomically; disabling
// removes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/login_item.h"

namespace qor::gtk {

// The Desktop Entry "Exec" value that runs `program` with no arguments: the path as one quoted
// argument, with the quoting and string escapes of the Desktop Entry Specification and "%"
// doubled. Nothing when the path is not valid UTF-8.
std::optional<std::string> desktop_exec_value(std::string_view program);

// The [Desktop Entry] lines every entry of the client shares: an application named after the
// product, with the application icon and window class and startup notification, whose Exec line
// runs `program` followed by `field_codes` (e.g. " %u"). Ends with a newline. Nothing when the
// path is not valid UTF-8.
std::optional<std::string> application_entry(std::string_view program,
                                             std::string_view field_codes = "");

class XdgAutostart final : public LoginItem {
 public:
  // config_dir is $XDG_CONFIG_HOME (default ~/.config) unless a test gives another folder.
  explicit XdgAutostart(std::filesystem::path config_dir = user_config_dir());

  // Refused when the entry cannot be written (or the path is not valid UTF-8).
  Result<Outcome> enable(const std::filesystem::path& executable) override;
  // Done when the entry is gone, including when there was none; Refused when it cannot be
  // removed.
  Result<Outcome> disable() override;

  const std::filesystem::path& entry_path() const { return entry_; }

 private:
  static std::filesystem::path user_config_dir();

  std::filesystem::path entry_;
};

}  // namespace qor::gtk
