#include "core/update/update_commands.h"

#include <array>
#include <system_error>

#include "core/service/build_config.h"
#include "core/update/panel.h"
#include "core/util/sha256.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

using Answer = std::function<void(Result<Json>)>;

void exit_for_update(Host& host) {
  host.state->quitting = true;
  host.shell.exit(0);
}

void start_installer(Host& host, const std::filesystem::path& installer, const Answer& answer) {
  static const std::array<std::string, 2> kArguments{"/S", "/UPDATE"};
  if (auto started = host.launcher.launch(installer, kArguments); !started) {
    answer(fail(started.error()));
    return;
  }
  exit_for_update(host);
  answer(nullptr);
}

void install_package(Host& host, const std::filesystem::path& package, Answer answer) {
  host.installer.install(package, [&host, answer = std::move(answer)](Result<void> installed) {
    QOR_ASSERT_UI_THREAD();
    if (!installed) {
      push_update_state(host, install_failed_state(installed.error(), false));
      answer(fail(installed.error()));
      return;
    }
    host.installer.start_after_exit(std::filesystem::path(kInstalledProgram));
    exit_for_update(host);
    answer(nullptr);
  });
}

// The file's second check, back on the UI thread.
void on_hashed(Host& host, UpdatePackage package, const DownloadedUpdate& file,
               const Result<std::string>& digest, Answer answer) {
  QOR_ASSERT_UI_THREAD();
  const bool debian = package == UpdatePackage::DebianPackage;
  // A read error keeps the system's message: the file may be fine, the disk or folder is not.
  const std::string error =
      !digest ? digest.error() : (*digest != file.sha256 ? "update_hash_mismatch" : "");
  if (!error.empty()) {
    if (debian) {
      push_update_state(host, install_failed_state(error, true));
    }
    answer(fail(error));
    return;
  }
  if (debian) {
    install_package(host, file.path, std::move(answer));
  } else {
    start_installer(host, file.path, answer);
  }
}

}  // namespace

void launch_downloaded_update(Host& host, UpdatePackage package, Answer answer) {
  QOR_ASSERT_UI_THREAD();
  auto downloaded =
      host.state->update_state.with([](const UpdateState& s) { return s.downloaded; });
  if (!downloaded) {
    answer(fail(downloaded.error()));
    return;
  }
  std::error_code error;
  if (!*downloaded || !std::filesystem::is_regular_file((*downloaded)->path, error)) {
    answer(fail("downloaded_update_missing"));
    return;
  }
  if (package == UpdatePackage::DebianPackage) {
    // A copy run from elsewhere (a build folder) is not what the package manager would replace.
    const auto program = host.paths.executable_path();
    if (!program || *program != std::filesystem::path(kInstalledProgram)) {
      push_update_state(host, install_refused_state());
      answer(fail("update_not_packaged"));
      return;
    }
    // Only forward: whatever a manifest says, the package manager is never handed the release
    // installed now or an older one.
    if (!is_newer_version(build::kVersion, (*downloaded)->version, package)) {
      push_update_state(host, install_failed_state("update_not_newer", true));
      answer(fail("update_not_newer"));
      return;
    }
    push_update_state(host, install_running_state());
  }
  // The file was verified when it arrived; whatever changed it since must not be installed.
  // Hashing a large file takes a while: not on the UI thread.
  host.runtime.run_blocking(
      [&host, package, file = **downloaded, answer = std::move(answer)]() mutable {
        auto digest = sha256_file(file.path);
        host.ui.post([&host, package, file = std::move(file), digest = std::move(digest),
                      answer = std::move(answer)]() mutable {
          on_hashed(host, package, file, digest, std::move(answer));
        });
      });
}

void launch_downloaded_update(Host& host, Answer answer) {
  launch_downloaded_update(host, kUpdatePackage, std::move(answer));
}

}  // namespace qor
