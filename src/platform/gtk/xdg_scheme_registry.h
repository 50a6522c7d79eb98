// Scheme registration on Linux desktops: a desktop entry <data dir>/applications/<app id>.desktop
// that starts the executable with the link (Exec … %u, MimeType=x-scheme-handler/<scheme>;), and
// that entry as the default handler of x-scheme-handler/<scheme> in <config dir>/mimeapps.list.
// Only that one key of mimeapps.list changes; every other line stays. Files are replaced
// atomically. UI thread.
#pragma once

#include <filesystem>

#include "core/ports/scheme_registry.h"

namespace qor::gtk {

class XdgSchemeRegistry final : public SchemeRegistry {
 public:
  // The folders are $XDG_DATA_HOME and $XDG_CONFIG_HOME unless a test gives others.
  XdgSchemeRegistry();
  XdgSchemeRegistry(std::filesystem::path data_dir, std::filesystem::path config_dir);

  // Fails with the system's message when a file cannot be written.
  Result<void> register_scheme(std::string_view scheme,
                               const std::filesystem::path& executable) override;

  const std::filesystem::path& entry_path() const { return entry_; }
  const std::filesystem::path& mimeapps_path() const { return mimeapps_; }

 private:
  std::filesystem::path entry_;
  std::filesystem::path mimeapps_;
};

}  // namespace qor::gtk
