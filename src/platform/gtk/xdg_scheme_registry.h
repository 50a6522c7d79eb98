// Scheme registration on Linux desktops. When the program is the one the installed package's
// desktop entry (<system data dir>/applications/<app id>.desktop) starts, that entry already
// handles the scheme: only the default handler of x-scheme-handler/<scheme> in
// <config dir>/mimeapps.list is pointed at it, and a user entry of the same id, left by an
// earlier version, is removed so that it no longer hides the packaged one (its Comment, its
// Keywords) nor outlives the package. A program run from anywhere else gets a user entry of its
// own id, <data dir>/applications/<app id>.local.desktop, that starts it with the link (Exec … %u,
// MimeType=x-scheme-handler/<scheme>;), and that entry becomes the default handler.
// Only that one key of mimeapps.list changes; every other line stays, and a mimeapps.list that is
// a symbolic link stays one (its target is rewritten, keeping its mode). Files are replaced
// atomically. UI thread.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/ports/scheme_registry.h"

namespace qor::gtk {

class XdgSchemeRegistry final : public SchemeRegistry {
 public:
  // The folders are $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_DATA_DIRS unless a test gives
  // others.
  XdgSchemeRegistry();
  XdgSchemeRegistry(std::filesystem::path data_dir, std::filesystem::path config_dir,
                    std::vector<std::filesystem::path> system_data_dirs = {});

  // Fails with the system's message when a file cannot be written.
  Result<void> register_scheme(std::string_view scheme,
                               const std::filesystem::path& executable) override;

  // The entry written for a program outside the package, and the packaged entry's id in the
  // user's folder (written by earlier versions).
  const std::filesystem::path& entry_path() const { return entry_; }
  const std::filesystem::path& shadowing_entry_path() const { return shadowing_entry_; }
  const std::filesystem::path& mimeapps_path() const { return mimeapps_; }

 private:
  // The packaged entry's path when its Exec starts `executable`.
  std::optional<std::filesystem::path> packaged_entry_for(
      const std::filesystem::path& executable) const;

  std::filesystem::path entry_;
  std::filesystem::path shadowing_entry_;
  std::filesystem::path mimeapps_;
  std::vector<std::filesystem::path> system_data_dirs_;
};

}  // namespace qor::gtk
