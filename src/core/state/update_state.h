// What the self-update knows: the last manifest that passed validation, the verified installer on
// disk, and whether a download is under way. Held in AppState under "update_lock".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qor {

// The published update manifest, normalised: version and setup URL trimmed, the checksum trimmed
// and in lower case, the notes as received.
struct UpdateManifest {
  std::string version;
  std::string setup_url;
  std::string notes;
  std::string sha256;
  bool mandatory = false;
  friend bool operator==(const UpdateManifest&, const UpdateManifest&) = default;
};

// The installer that passed its checksum, and that checksum: the file is hashed again before it
// is started.
struct DownloadedUpdate {
  std::filesystem::path path;
  std::string sha256;
};

struct UpdateState {
  std::optional<UpdateManifest> manifest;
  std::optional<DownloadedUpdate> downloaded;
  bool download_busy = false;
};

}  // namespace qor
