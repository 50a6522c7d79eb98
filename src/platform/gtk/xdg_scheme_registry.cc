#include "platform/gtk/xdg_scheme_registry.h"

#include <glib.h>

#include <string>
#include <system_error>

#include "core/service/build_config.h"
#include "core/util/json_file.h"
#include "platform/gtk/xdg_autostart.h"

namespace qor::gtk {
namespace {

std::string desktop_id() { return std::string(build::kAppId) + ".desktop"; }

}  // namespace

XdgSchemeRegistry::XdgSchemeRegistry()
    : XdgSchemeRegistry(g_get_user_data_dir(), g_get_user_config_dir()) {}

XdgSchemeRegistry::XdgSchemeRegistry(std::filesystem::path data_dir,
                                     std::filesystem::path config_dir)
    : entry_(std::move(data_dir) / "applications" / desktop_id()),
      mimeapps_(std::move(config_dir) / "mimeapps.list") {}

Result<void> XdgSchemeRegistry::register_scheme(std::string_view scheme,
                                                const std::filesystem::path& executable) {
  // %u hands the link over as one argument, whatever it contains.
  const auto head = application_entry(executable.native(), " %u");
  if (!head) {
    return fail("the executable's path is not valid UTF-8");
  }
  const std::string mime_type = "x-scheme-handler/" + std::string(scheme);
  const std::string entry = *head + "Categories=Network;\nMimeType=" + mime_type + ";\n";
  std::error_code error;
  std::filesystem::create_directories(entry_.parent_path(), error);
  if (error) {
    return fail(error.message());
  }
  if (auto written = write_file_atomically(entry_, entry); !written) {
    return fail(written.error());
  }

  // mimeapps.list is shared with every other application: read it, change one key, write it.
  g_autoptr(GKeyFile) mimeapps = g_key_file_new();
  g_autoptr(GError) read_error = nullptr;
  if (!g_key_file_load_from_file(mimeapps, mimeapps_.c_str(), G_KEY_FILE_KEEP_COMMENTS,
                                 &read_error) &&
      !g_error_matches(read_error, G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    return fail(read_error->message);
  }
  g_key_file_set_string(mimeapps, "Default Applications", mime_type.c_str(), desktop_id().c_str());
  gsize length = 0;
  g_autofree gchar* text = g_key_file_to_data(mimeapps, &length, nullptr);
  std::filesystem::create_directories(mimeapps_.parent_path(), error);
  if (error) {
    return fail(error.message());
  }
  if (auto written = write_file_atomically(mimeapps_, std::string_view(text, length)); !written) {
    return fail(written.error());
  }
  return {};
}

}  // namespace qor::gtk
