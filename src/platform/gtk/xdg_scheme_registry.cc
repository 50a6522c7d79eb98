/*
 * Makes the program the default handler of a URL scheme in the user's mimeapps.list. When a system
 * data folder holds the packaged entry whose Exec starts this very executable, that entry is named
 * the handler. A same-named copy in the user's applications folder that starts the same program is
 * removed, because the user's folder takes precedence over system folders. Otherwise a local entry
 * under another file name, listing the scheme's MIME type, is written to the user's folder and
 * named the handler.
 */
#include "platform/gtk/xdg_scheme_registry.h"

#include <glib.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "core/service/build_config.h"
#include "core/util/json_file.h"
#include "platform/gtk/xdg_autostart.h"

namespace qor::gtk {
namespace {

std::string packaged_id() { return std::string(build::kAppId) + ".desktop"; }
std::string local_id() { return std::string(build::kAppId) + ".local.desktop"; }

std::vector<std::filesystem::path> system_data_dirs() {
  std::vector<std::filesystem::path> dirs;
  // GLib's list is a null-terminated array, kept in its order of precedence.
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir != nullptr; ++dir) {
    dirs.emplace_back(*dir);
  }
  return dirs;
}

// The program an entry's Exec starts, or nothing when the entry cannot be read.
std::optional<std::filesystem::path> exec_program(const std::filesystem::path& entry) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  g_autofree gchar* exec =
      g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
  gint argc = 0;
  g_auto(GStrv) argv = nullptr;
  // An Exec of "/usr/bin/x" %u splits into /usr/bin/x and %u, so argv[0] is the program whatever
  // field codes follow.
  if (exec == nullptr || !g_shell_parse_argv(exec, &argc, &argv, nullptr) || argc < 1) {
    return std::nullopt;
  }
  // Compared later as a path, spelling for spelling, with no resolution of links or relative
  // parts.
  return std::filesystem::path(argv[0]);
}

// Points the scheme's default handler at `desktop_id`, writing through a symbolic link and
// keeping the file's mode.
Result<void> set_default_handler(const std::filesystem::path& mimeapps,
                                 const std::string& mime_type, const std::string& desktop_id) {
  std::error_code error;
  struct stat link{};
  // lstat looks at the name itself, so a symbolic link is seen as one rather than as its target.
  const bool linked = ::lstat(mimeapps.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  const std::filesystem::path target =
      linked ? std::filesystem::weakly_canonical(mimeapps, error) : mimeapps;
  if (error) {
    return fail(error.message());
  }
  // mimeapps.list is shared with every other application: read it, change one key, write it.
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_autoptr(GError) read_error = nullptr;
  // A missing file is no error: the key file then starts empty and the one key is added to it.
  if (!g_key_file_load_from_file(file, target.c_str(), G_KEY_FILE_KEEP_COMMENTS, &read_error) &&
      !g_error_matches(read_error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    return fail(read_error->message);
  }
  struct stat before{};
  // The mode is read before writing because the replacement file is new; a file that did not exist
  // keeps the mode the write gives it.
  const bool existed = ::stat(target.c_str(), &before) == 0;
  g_key_file_set_string(file, "Default Applications", mime_type.c_str(), desktop_id.c_str());
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(file, &length, nullptr);
  std::filesystem::create_directories(target.parent_path(), error);
  if (error) {
    return fail(error.message());
  }
  if (auto written = write_file_atomically(target, std::string_view(text, length)); !written) {
    return fail(written.error());
  }
  // & 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  if (existed && ::chmod(target.c_str(), before.st_mode & 07777) != 0) {
    return fail(std::generic_category().message(errno));
  }
  return {};
}

}  // namespace

XdgSchemeRegistry::XdgSchemeRegistry()
    : XdgSchemeRegistry(g_get_user_data_dir(), g_get_user_config_dir(), system_data_dirs()) {}

// Both user paths share the applications folder: `entry_` is the local entry, `shadowing_entry_`
// has the packaged entry's file name and would shadow it.
XdgSchemeRegistry::XdgSchemeRegistry(std::filesystem::path data_dir,
                                     std::filesystem::path config_dir,
                                     std::vector<std::filesystem::path> system_data_dirs)
    : entry_(data_dir / "applications" / local_id()),
      shadowing_entry_(data_dir / "applications" / packaged_id()),
      mimeapps_(std::move(config_dir) / "mimeapps.list"),
      system_data_dirs_(std::move(system_data_dirs)) {}

std::optional<std::filesystem::path> XdgSchemeRegistry::packaged_entry_for(
    const std::filesystem::path& executable) const {
  for (const auto& dir : system_data_dirs_) {
    const auto entry = dir / "applications" / packaged_id();
    // An unreadable entry gives no program, which never equals the executable, so it is skipped.
    if (exec_program(entry) == executable) {
      return entry;
    }
  }
  return std::nullopt;
}

Result<void> XdgSchemeRegistry::register_scheme(std::string_view scheme,
                                                const std::filesystem::path& executable) {
  const std::string mime_type = "x-scheme-handler/" + std::string(scheme);
  std::error_code error;
  // Any packaged entry for this executable wins; no local entry is written then.
  if (packaged_entry_for(executable)) {
    // An earlier version's copy of the packaged entry, for this same program.
    if (exec_program(shadowing_entry_) == executable) {
      // Removed only when it starts this same program, so a user's own entry for another program
      // stays.
      std::filesystem::remove(shadowing_entry_, error);
      if (error) {
        return fail(error.message());
      }
    }
    return set_default_handler(mimeapps_, mime_type, packaged_id());
  }
  // %u hands the link over as one argument, whatever it contains.
  const auto head = application_entry(executable.native(), " %u");
  if (!head) {
    return fail("the executable's path is not valid UTF-8");
  }
  // The MimeType line lists the scheme's type so the desktop offers this entry for such links; the
  // list ends with a semicolon, as the format asks.
  const std::string entry = *head + "Categories=Network;\nMimeType=" + mime_type + ";\n";
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) {
    return fail(error.message());
  }
  if (auto written = write_file_atomically(entry_, entry); !written) {
    return fail(written.error());
  }
  // The local entry is written before the default points at it, so mimeapps.list never names an
  // entry that does not exist yet.
  return set_default_handler(mimeapps_, mime_type, local_id());
}

}  // namespace qor::gtk
