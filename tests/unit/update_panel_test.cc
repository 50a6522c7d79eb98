/*
 * Tests the update panel. Pure functions build a PanelState for each download and install step.
 * push_update_state and prompt_update post guarded scripts for the main window to the UI thread.
 * launch_downloaded_update rechecks a remembered download off the UI thread, then hands it to the
 * launcher (installer) or to the package installer (Debian). The fixture gives the fake host an
 * AppState in a temporary folder, a hidden main window and a small script file as the download.
 * remember records that file's checksum and version, launch drains the UI queue to collect the
 * answer, and panel_states parses the states sent to the window.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/context/main_window.h"
#include "core/service/build_config.h"
#include "core/update/panel.h"
#include "core/update/update_commands.h"
#include "core/util/sha256.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

// Bytes in a mebibyte, the divisor for the "МБ" figures.
constexpr std::uint64_t kMiB = 1048576;

// Empty on success, so success and failure compare as strings.
template <typename T>
std::string error_text(const Result<T>& result) {
  return result ? "" : result.error();
}

TEST(UpdatePanelTest, ProgressTexts) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* status;
    std::uint64_t progress;
  };
  // Sizes show one decimal. Progress is the floored percentage, capped at 99, and 0 when the total
  // is unknown or zero. For example, kMiB*96/100 is 1006632 bytes, which shows as 1.0 of 1.0 but
  // gives 1006632*100/1048576 = 95.99, so 95. A full download still reads 99.
  const Case cases[] = {
      {0, 10 * kMiB, "Скачано 0.0 из 10.0 МБ", 0},
      {kMiB / 2, 10 * kMiB, "Скачано 0.5 из 10.0 МБ", 5},
      {37 * kMiB / 10 + 1, 10 * kMiB, "Скачано 3.7 из 10.0 МБ", 37},
      {kMiB * 96 / 100, kMiB, "Скачано 1.0 из 1.0 МБ", 95},
      {kMiB - 1, kMiB, "Скачано 1.0 из 1.0 МБ", 99},
      {kMiB, kMiB, "Скачано 1.0 из 1.0 МБ", 99},
      {5 * kMiB + 104857, std::nullopt, "Скачано 5.1 МБ", 0},
      {1234, 0, "Скачано 0.0 из 0.0 МБ", 0},
      // The product saturates instead of wrapping (wrapped, it would read 49).
      {UINT64_MAX / 2, UINT64_MAX, "Скачано 8796093022208.0 из 17592186044416.0 МБ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const PanelState state = download_progress_state(c.received, c.total);
    EXPECT_EQ(state.status, c.status);
    EXPECT_EQ(state.progress, c.progress);
    // Every download state is busy and shows no button label.
    EXPECT_TRUE(state.busy);
    EXPECT_EQ(state.primary_label, "");
  }
}

TEST(UpdatePanelTest, StatesReachTheMainWindowAsGuardedScripts) {
  testing::FakeHost fake;
  (void)fake.shell.create_window(WindowSpec{.label = "main", .visible = false});
  fake.shell.calls.clear();
  push_update_state(fake.host, download_starting_state());
  push_update_state(fake.host, download_verifying_state());
  push_update_state(fake.host, download_ready_state());
  push_update_state(fake.host, download_failed_state("update_hash_mismatch"));
  prompt_update(fake.host, Json{{"updateAvailable", true}, {"latestVersion", "0.3"}});
  EXPECT_TRUE(fake.shell.calls.empty()) << "scripts run on the UI thread";
  fake.ui.run_all();
  // The && guard makes the script do nothing when the page has not defined the hook.
  const std::string hook = "window.onQorDesktopUpdateState&&window.onQorDesktopUpdateState(";
  const auto eval = [](const std::string& script) {
    return "eval main " + main_page_script(script);
  };
  // The scripts run in the order they were posted, and each state's JSON lists its keys
  // alphabetically.
  EXPECT_EQ(
      fake.shell.calls,
      (std::vector<std::string>{
          eval(hook + R"({"busy":true,"primaryAction":"","primaryLabel":"",)"
                      R"("progress":0,"status":"Начинаем загрузку…"});)"),
          eval(hook + R"({"busy":true,"primaryAction":"","primaryLabel":"",)"
                      R"("progress":100,"status":"Проверяем целостность…"});)"),
          eval(hook + R"({"busy":false,"primaryAction":"install",)"
                      R"("primaryLabel":"Перезапустить и обновить","progress":100,)"
                      R"("status":"Обновление скачано. Установить сейчас?"});)"),
          eval(hook + R"({"busy":false,"primaryAction":"retry","primaryLabel":"Повторить",)"
                      R"("progress":0,)"
                      R"("status":"Не удалось загрузить обновление: update_hash_mismatch"});)"),
          eval("window.__qorPromptDesktopUpdate&&window.__qorPromptDesktopUpdate("
               R"({"latestVersion":"0.3","updateAvailable":true});)")}));

  // Without a main window nothing runs.
  fake.shell.windows.clear();
  // With no main window, the posted work finds nothing to run against.
  fake.shell.calls.clear();
  push_update_state(fake.host, download_starting_state());
  fake.ui.run_all();
  EXPECT_TRUE(fake.shell.calls.empty());
}

class LaunchUpdateTest : public ::testing::Test {
 protected:
  LaunchUpdateTest() {
    // A fresh AppState in the temporary folder with default settings, so no earlier download is
    // remembered.
    fake_.host.state = std::make_shared<AppState>(dir_.path(), "", DesktopSettings{});
    (void)fake_.shell.create_window(WindowSpec{.label = "main", .visible = false});
    // The file's content is what tests hash and later alter.
    std::ofstream(file_) << "#!/bin/sh\n";
  }
  // A download of a release far ahead of this build unless `version` says otherwise.
  void remember(std::string sha256, std::filesystem::path path = {},
                std::string version = "99999") {
    (void)fake_.host.state->update_state.with([&](UpdateState& s) {
      // The default version "99999" keeps the newer-than-build check from refusing.
      s.downloaded =
          DownloadedUpdate{path.empty() ? file_ : path, std::move(sha256), std::move(version)};
    });
  }
  // The command's answer once the UI thread has run what was posted; none while it waits.
  std::optional<Result<Json>> launch(UpdatePackage package) {
    std::optional<Result<Json>> answer;
    launch_downloaded_update(fake_.host, package, [&](Result<Json> r) { answer = std::move(r); });
    // An early failure is allowed, but a success before the UI queue runs is not.
    EXPECT_FALSE(answer && *answer) << "the file is hashed off the UI thread first";
    fake_.ui.run_all();
    // This is still empty when the answer waits on the package installer's callback.
    return answer;
  }
  // The panel states sent to the main window since the last call.
  std::vector<Json> panel_states() {
    // Queued scripts must run first, or their eval calls are not yet recorded.
    fake_.ui.run_all();
    const std::string prefix = "window.onQorDesktopUpdateState&&window.onQorDesktopUpdateState(";
    std::vector<Json> states;
    for (const auto& call : fake_.shell.calls) {
      const auto at = call.find(prefix);
      if (at != std::string::npos) {
        const auto json = call.substr(at + prefix.size());
        // The state is taken up to the first ");", so this relies on no state text containing it.
        states.push_back(Json::parse(json.substr(0, json.find(");"))));
      }
    }
    // Clearing makes the next call return only states sent after this one.
    fake_.shell.calls.clear();
    return states;
  }

  testing::TempDir dir_;
  testing::FakeHost fake_;
  // This is declared after dir_, so dir_ is already built when this path is formed.
  std::filesystem::path file_ = dir_.path() / "update-file";
};

TEST_F(LaunchUpdateTest, StartsTheVerifiedInstallerAndQuits) {
  // The checksum of the file as it stands, so verification passes.
  remember(*sha256_file(file_));
  const auto answer = launch(UpdatePackage::WindowsInstaller);
  ASSERT_TRUE(answer && *answer);
  ASSERT_EQ(fake_.launcher.launches.size(), 1U);
  EXPECT_EQ(fake_.launcher.launches[0].program, file_);
  EXPECT_EQ(fake_.launcher.launches[0].arguments, (std::vector<std::string>{"/S", "/UPDATE"}));
  EXPECT_TRUE(fake_.host.state->quitting);
  EXPECT_EQ(fake_.shell.exit_code, 0);
  // A successful installer launch sends no panel state.
  EXPECT_TRUE(panel_states().empty());
}

TEST_F(LaunchUpdateTest, RefusesWhatIsMissingChangedUnreadableOrCannotStart) {
  for (const auto package : {UpdatePackage::WindowsInstaller, UpdatePackage::DebianPackage}) {
    SCOPED_TRACE(package == UpdatePackage::DebianPackage ? "package" : "installer");
    // The installed path keeps the Debian route from failing on packaging, and the launcher error
    // would surface if anything reached it. Either way, each expected error below comes from the
    // earlier checks.
    fake_.paths.executable = std::filesystem::path(kInstalledProgram);
    fake_.launcher.error = "Permission denied";
    std::ofstream(file_) << "#!/bin/sh\n";
    (void)fake_.host.state->update_state.with([](UpdateState& s) { s.downloaded.reset(); });
    EXPECT_EQ(error_text(launch(package).value()), "downloaded_update_missing");

    remember(*sha256_file(file_));
    // Appending a line changes the file's hash after it was recorded.
    std::ofstream(file_, std::ios::app) << "tampered\n";
    EXPECT_EQ(error_text(launch(package).value()), "update_hash_mismatch");

    // A file that cannot be read is not a changed file.
    remember(std::string(64, 'a'), "/proc/self/mem");
    const auto unreadable = launch(package).value();
    EXPECT_NE(error_text(unreadable), "");
    EXPECT_NE(error_text(unreadable), "update_hash_mismatch");

    remember(*sha256_file(file_));
    // A remembered but deleted file counts as missing, not as a mismatch.
    std::filesystem::remove(file_);
    EXPECT_EQ(error_text(launch(package).value()), "downloaded_update_missing");
  }
  std::ofstream(file_) << "#!/bin/sh\n";
  remember(*sha256_file(file_));
  // A verified file reaches the launcher, and its error text is passed through unchanged.
  EXPECT_EQ(error_text(launch(UpdatePackage::WindowsInstaller).value()), "Permission denied");

  EXPECT_TRUE(fake_.launcher.launches.empty());
  EXPECT_TRUE(fake_.installer.installs.empty());
  EXPECT_FALSE(fake_.host.state->quitting);
  EXPECT_FALSE(fake_.shell.exit_code);
}

TEST_F(LaunchUpdateTest, APackageIsInstalledByThePackageManagerAndTheNewProgramStarts) {
  remember(*sha256_file(file_));
  // Run from a build folder: nothing is handed to the package manager.
  fake_.paths.executable = dir_.path() / "qor-club-desktop";
  EXPECT_EQ(error_text(launch(UpdatePackage::DebianPackage).value()), "update_not_packaged");
  auto states = panel_states();
  ASSERT_EQ(states.size(), 1U);
  EXPECT_EQ(states[0]["primaryLabel"], "");
  EXPECT_EQ(states[0]["status"],
            "Обновление можно установить только в клиент, установленный из пакета "
            "qor-club-desktop; эта копия запущена не из него.");
  EXPECT_TRUE(fake_.installer.installs.empty());

  fake_.paths.executable = std::filesystem::path(kInstalledProgram);
  // No answer yet: the install is handed over and waits for its done callback.
  EXPECT_FALSE(launch(UpdatePackage::DebianPackage)) << "answers when the install ends";
  ASSERT_EQ(fake_.installer.installs.size(), 1U);
  EXPECT_EQ(fake_.installer.installs[0].package, file_);
  EXPECT_EQ(panel_states(), (std::vector<Json>{{{"status", "Устанавливаем обновление…"},
                                                {"progress", 100},
                                                {"busy", true},
                                                {"primaryLabel", ""},
                                                {"primaryAction", ""}}}));

  // Refused: the reason in the panel, the file kept for another try, the client running.
  std::optional<Result<Json>> answer;
  fake_.installer.installs.clear();
  launch_downloaded_update(fake_.host, UpdatePackage::DebianPackage,
                           [&](Result<Json> r) { answer = std::move(r); });
  fake_.ui.run_all();
  ASSERT_EQ(fake_.installer.installs.size(), 1U);
  // A refused install passes the installer's error through, offers "install" again, keeps the
  // file, and leaves the client running.
  fake_.installer.installs[0].done(fail("Failed to obtain authentication."));
  ASSERT_TRUE(answer);
  EXPECT_EQ(error_text(*answer), "Failed to obtain authentication.");
  EXPECT_EQ(panel_states().back(),
            (Json{{"status", "Не удалось установить обновление: Failed to obtain authentication."},
                  {"progress", 0},
                  {"busy", false},
                  {"primaryLabel", "Повторить"},
                  {"primaryAction", "install"}}));
  EXPECT_TRUE(std::filesystem::exists(file_));
  EXPECT_FALSE(fake_.host.state->quitting);
  EXPECT_FALSE(fake_.shell.exit_code);
  EXPECT_FALSE(fake_.installer.started_after_exit);

  answer.reset();
  fake_.installer.installs.clear();
  launch_downloaded_update(fake_.host, UpdatePackage::DebianPackage,
                           [&](Result<Json> r) { answer = std::move(r); });
  fake_.ui.run_all();
  ASSERT_EQ(fake_.installer.installs.size(), 1U);
  // A successful install answers null, starts the installed program after exit, and quits with 0
  // without using the launcher.
  fake_.installer.installs[0].done({});
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, nullptr);
  EXPECT_EQ(fake_.installer.started_after_exit, std::filesystem::path(kInstalledProgram));
  EXPECT_TRUE(fake_.host.state->quitting);
  EXPECT_EQ(fake_.shell.exit_code, 0);
  EXPECT_TRUE(fake_.launcher.launches.empty());
}

TEST_F(LaunchUpdateTest, APackageThatIsNotNewerThanThisProgramIsNeverInstalled) {
  fake_.paths.executable = std::filesystem::path(kInstalledProgram);
  // The same release, an older one in dpkg's order, and one dpkg would not take.
  for (const std::string& version :
       {std::string(build::kVersion), std::string("0~old"), std::string("v99999")}) {
    SCOPED_TRACE(version);
    // The same release as this build, one older in dpkg's order ("0~old"), and "v99999" are all
    // refused before install. Each sends one panel state that offers retry.
    remember(*sha256_file(file_), {}, version);
    EXPECT_EQ(error_text(launch(UpdatePackage::DebianPackage).value()), "update_not_newer");
    const auto states = panel_states();
    ASSERT_EQ(states.size(), 1U);
    EXPECT_EQ(states[0]["status"], "Не удалось установить обновление: update_not_newer");
    EXPECT_EQ(states[0]["primaryAction"], "retry");
  }
  EXPECT_TRUE(fake_.installer.installs.empty());
  EXPECT_FALSE(fake_.host.state->quitting);
}

TEST_F(LaunchUpdateTest, AChangedPackageIsDownloadedAgain) {
  fake_.paths.executable = std::filesystem::path(kInstalledProgram);
  // A checksum that does not match the file.
  remember(std::string(64, 'a'));
  EXPECT_EQ(error_text(launch(UpdatePackage::DebianPackage).value()), "update_hash_mismatch");
  const auto states = panel_states();
  // Two states are sent; the second carries the mismatch and offers retry, meaning the package is
  // downloaded again.
  ASSERT_EQ(states.size(), 2U);
  EXPECT_EQ(states[1]["status"], "Не удалось установить обновление: update_hash_mismatch");
  EXPECT_EQ(states[1]["primaryAction"], "retry");
  EXPECT_TRUE(fake_.installer.installs.empty());
}

}  // namespace
}  // namespace qor
