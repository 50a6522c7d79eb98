// The update manifest as the service publishes it, read and checked. Beside the sanitizers, the
// check is the one that guards the disk: a manifest that passes names an installer file that
// stays inside the update folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/update/debian_version.h"
#include "core/update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = qor::read_manifest(text);
  if (!manifest || !qor::validate_manifest(*manifest)) {
    return 0;
  }
  const std::string name = qor::installer_file_name(manifest->version);
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos) {
    std::abort();
  }
  (void)qor::compare_versions("0.2.2", manifest->version);
  // dpkg's order is one order whichever way it is asked.
  const auto forward = qor::debian_version_order("0.2.2", manifest->version);
  const auto backward = qor::debian_version_order(manifest->version, "0.2.2");
  if (forward.has_value() != backward.has_value() || (forward && *forward != 0 <=> *backward)) {
    std::abort();
  }
  return 0;
}
