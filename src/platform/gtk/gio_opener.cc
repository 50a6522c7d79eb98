/*
 * Hands the address to GIO's default handler and turns a refusal into a failed Result.
 */
#include "platform/gtk/gio_opener.h"

#include <gio/gio.h>

#include <string>

namespace qor::gtk {

Result<void> GioOpener::open(std::string_view url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error) == FALSE) {
    // GLib may fail without setting an error, so a fixed message stands in for its own.
    std::string message = error != nullptr ? error->message : "no handler for the address";
    g_clear_error(&error);
    return fail(std::move(message));
  }
  return {};
}

}  // namespace qor::gtk
