// What the self-update knows: the last manifest that passed validation, the verified installer on
// disk, and whether a download is under way. Held in AppState under "update_lock".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// The published update manifest, normalised: version and the two addresses trimmed, the checksums
// trimmed and in lower case, the notes as received. The Debian package of the release (its address
// and checksum) is read by the Linux build only; both stay empty when the release has none.
struct UpdateManifest {
  std::string version;
  std::string setup_url;
  std::string notes;
  std::string sha256;
  bool mandatory = false;
  std::string linux_deb_url;
  std::string linux_deb_sha256;
  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

// The downloaded update (the installer, or the Debian package) that passed its checksum, that
// checksum (the file is hashed again before it is handed on) and the release's version (the
// Debian package's own, which was checked to be the manifest's).
struct DownloadedUpdate {
  std::filesystem::path path;
  std::string sha256;
  std::string version;
};

struct UpdateState {
  std::optional<UpdateManifest> manifest;
  std::optional<DownloadedUpdate> downloaded;
  bool download_busy = false;
};

}  // namespace qor
