/*
 * Builds Desktop Entry text and writes or removes the autostart entry. desktop_exec_value quotes
 * and escapes a path, application_entry wraps that value in the shared [Desktop Entry] lines, and
 * XdgAutostart::enable writes the text to the entry path fixed at construction.
 */
#include "platform/gtk/xdg_autostart.h"

#include <glib.h>

#include <system_error>

#include "core/service/build_config.h"
#include "core/util/json_file.h"
#include "core/util/text.h"

namespace qor::gtk {

std::optional<std::string> desktop_exec_value(std::string_view program) {
  if (!is_valid_utf8(program)) {
    return std::nullopt;
  }
  // Two layers: inside the quoted argument, `"`, `` ` ``, `$` and `\` take a backslash; the
  // whole value is then a string value, whose own escapes double every backslash and spell the
  // control characters. "%" starts a field code anywhere, so it is doubled.
  std::string value = "\"";
  for (const char c : program) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // A quote takes the quoting backslash, which the string escape then doubles: the path /a"b
        // is written as "/a\\"b".
        value += "\\\\";
        value += c;
        break;
      case '\\':
        // One backslash becomes four: one for the quoting escape, then each of those two doubled
        // by the string escape.
        value += "\\\\\\\\";
        break;
      case '%':
        value += "%%";
        break;
      // Control characters are spelled as string escapes instead of being written raw into the
      // line.
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  value += '"';
  return value;
}

std::optional<std::string> application_entry(std::string_view program,
                                             std::string_view field_codes) {
  const auto exec = desktop_exec_value(program);
  if (!exec) {
    return std::nullopt;
  }
  const std::string id(build::kAppId);
  return "[Desktop Entry]\nType=Application\nName=" + std::string(build::kProductName) +
         "\nExec=" + *exec + std::string(field_codes) + "\nIcon=" + id +
         "\nStartupNotify=true\nStartupWMClass=" + id + "\nTerminal=false\n";
}

std::filesystem::path XdgAutostart::user_config_dir() {
  return std::filesystem::path(g_get_user_config_dir());
}

XdgAutostart::XdgAutostart(std::filesystem::path config_dir)
    : entry_(std::move(config_dir) / "autostart" / (std::string(build::kAppId) + ".desktop")) {}

Result<LoginItem::Outcome> XdgAutostart::enable(const std::filesystem::path& executable) {
  const auto text = application_entry(executable.native());
  if (!text) {
    return Outcome::Refused;
  }
  std::error_code error;
  // Creating folders that already exist is no error, so a second enable just replaces the file.
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error || !write_file_atomically(entry_, *text)) {
    return Outcome::Refused;
  }
  return Outcome::Done;
}

Result<LoginItem::Outcome> XdgAutostart::disable() {
  std::error_code error;
  // std::filesystem::remove reports a missing file by returning false, not through `error`, which
  // is how an absent entry ends as Done.
  std::filesystem::remove(entry_, error);
  return error ? Outcome::Refused : Outcome::Done;
}

}  // namespace qor::gtk
