#include "core/update/update_commands.h"

#include <array>
#include <system_error>

#include "core/util/sha256.h"
#include "core/util/ui_thread.h"

namespace qor {

Result<Json> launch_downloaded_update(Host& host, std::string_view /*label*/) {
  QOR_ASSERT_UI_THREAD();
  auto downloaded =
      host.state->update_state.with([](const UpdateState& s) { return s.downloaded; });
  if (!downloaded) {
    return fail(downloaded.error());
  }
  std::error_code error;
  if (!*downloaded || !std::filesystem::is_regular_file((*downloaded)->path, error)) {
    return fail("downloaded_update_missing");
  }
  // The file was verified when it arrived; whatever changed it since must not run.
  const auto digest = sha256_file((*downloaded)->path);
  if (!digest || *digest != (*downloaded)->sha256) {
    return fail("update_hash_mismatch");
  }
  static const std::array<std::string, 2> kArguments{"/S", "/UPDATE"};
  if (auto started = host.launcher.launch((*downloaded)->path, kArguments); !started) {
    return fail(started.error());
  }
  host.state->quitting = true;
  host.shell.exit(0);
  return nullptr;
}

}  // namespace qor
