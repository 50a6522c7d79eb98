#include <gtest/gtest.h>

#include <fstream>

#include "core/context/main_window.h"
#include "core/update/panel.h"
#include "core/update/update_commands.h"
#include "core/util/sha256.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

constexpr std::uint64_t kMiB = 1048576;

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
  const std::string hook = "window.onQorDesktopUpdateState&&window.onQorDesktopUpdateState(";
  const auto eval = [](const std::string& script) {
    return "eval main " + main_page_script(script);
  };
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
  fake.shell.calls.clear();
  push_update_state(fake.host, download_starting_state());
  fake.ui.run_all();
  EXPECT_TRUE(fake.shell.calls.empty());
}

class LaunchUpdateTest : public ::testing::Test {
 protected:
  LaunchUpdateTest() {
    fake_.host.state = std::make_shared<AppState>(dir_.path(), "", DesktopSettings{});
    std::ofstream(installer_) << "#!/bin/sh\n";
  }
  void remember(std::string sha256) {
    (void)fake_.host.state->update_state.with(
        [&](UpdateState& s) { s.downloaded = DownloadedUpdate{installer_, std::move(sha256)}; });
  }
  Result<Json> launch() { return launch_downloaded_update(fake_.host, "main"); }

  testing::TempDir dir_;
  testing::FakeHost fake_;
  std::filesystem::path installer_ = dir_.path() / "QOR-CLUB-Velt-Setup-0.3-x64.exe";
};

TEST_F(LaunchUpdateTest, StartsTheVerifiedInstallerAndQuits) {
  remember(*sha256_file(installer_));
  ASSERT_TRUE(launch());
  ASSERT_EQ(fake_.launcher.launches.size(), 1U);
  EXPECT_EQ(fake_.launcher.launches[0].program, installer_);
  EXPECT_EQ(fake_.launcher.launches[0].arguments, (std::vector<std::string>{"/S", "/UPDATE"}));
  EXPECT_TRUE(fake_.host.state->quitting);
  EXPECT_EQ(fake_.shell.exit_code, 0);
}

TEST_F(LaunchUpdateTest, RefusesWhatIsMissingChangedOrCannotStart) {
  EXPECT_EQ(error_text(launch()), "downloaded_update_missing");

  remember(*sha256_file(installer_));
  std::ofstream(installer_, std::ios::app) << "tampered\n";
  EXPECT_EQ(error_text(launch()), "update_hash_mismatch");

  remember(*sha256_file(installer_));
  fake_.launcher.error = "Permission denied";
  EXPECT_EQ(error_text(launch()), "Permission denied");

  std::filesystem::remove(installer_);
  EXPECT_EQ(error_text(launch()), "downloaded_update_missing");
  EXPECT_TRUE(fake_.launcher.launches.empty());
  EXPECT_FALSE(fake_.host.state->quitting);
  EXPECT_FALSE(fake_.shell.exit_code);
}

}  // namespace
}  // namespace qor
