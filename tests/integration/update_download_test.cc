/*
 * Integration tests of the update client against a real nginx over TLS on loopback, using
 * certificates made per test. Each test writes a manifest into the served folder, then runs
 * download_update or run_update_check on io_'s thread through co_spawn and use_future. It then
 * checks the Result, the files in the update folder, the shared UpdateState, and the panel states
 * recovered from the fake shell's recorded eval calls. The fixture points the client's hosts and
 * manifest address at the server and trusts its CA through QOR_DEV_CA_FILE. The last test covers
 * prepare_update_folder alone.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "core/context/main_window.h"
#include "core/update/manifest.h"
#include "core/update/update_client.h"
#include "core/update/update_folder.h"
#include "core/util/sha256.h"
#include "fakes/deb_builder.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "loopback_servers.h"
#include "measure.h"
#include "nginx_server.h"
#include "test_certificates.h"

namespace qor {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

constexpr std::uint64_t kMiB = 1048576;
// publish() writes the manifest at this path under the served root, and manifest_address adds a
// ?_ts= value to it.
constexpr std::string_view kManifestPath = "/public/downloads/qor-club-velt-update.json";

// Runs posted tasks at once, one at a time: the download posts from the pool's threads. What the
// tasks touch is read under lock().
class InlineDispatcher final : public UiDispatcher {
 public:
  // The task runs on the posting thread, a pool thread during downloads, and holds mutex_ so tasks
  // never overlap and a reader under lock() sees only finished updates.
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    task();
  }
  // Test code holds this while reading fake_.shell.calls, which tasks append to from the pool's
  // threads.
  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

 private:
  std::mutex mutex_;
};

// Writes `size` bytes of a fixed pattern to `path`; their SHA-256.
std::string write_pattern(const std::filesystem::path& path, std::uint64_t size) {
  // Makes the parent folders so a nested path such as files/installer.bin can be written.
  std::filesystem::create_directories(path.parent_path());
  std::string block(kMiB, '\0');
  // Byte i is i mod 251: bytes 0 to 250, then 0 again at index 251.
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<char>(i % 251);
  }
  std::ofstream out(path, std::ios::binary);
  Sha256 digest;
  // Writes and hashes whole 1 MiB blocks, then the remainder: 3 MiB + 17 gives three full blocks
  // and a 17-byte piece, and size 0 writes an empty file.
  for (std::uint64_t left = size; left > 0;) {
    const auto piece = std::string_view(block).substr(0, std::min<std::uint64_t>(left, kMiB));
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    digest.update(piece);
    left -= piece.size();
  }
  return digest.hex_digest();
}

// Resets the process's recorded peak resident size, so a later peak_rss() reflects only what ran
// after this call.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Trust goes to the per-test CA through the environment, and the paths and AppState use the
  // fixture's temp folder, so the update folder is created inside it.
  UpdateDownloadTest() {
    env_.vars["QOR_DEV_CA_FILE"] = certificates_.ca().string();
    fake_.paths.temp = temp_.path();
    host_.state = std::make_shared<AppState>(temp_.path(), "", DesktopSettings{});
    (void)fake_.shell.create_window(WindowSpec{.label = "main"});
    // The served files are patterns, not packages; the package test puts the real check back.
    client_.check_package = [](const std::filesystem::path&, std::string_view) -> Result<void> {
      return {};
    };
  }
  // Dropping the work guard lets io_.run() return, and the thread must be joined before members
  // are destroyed, because a joinable std::thread calls std::terminate on destruction. The pool is
  // joined here, so its threads stop before client_ and ui_ are destroyed.
  ~UpdateDownloadTest() override {
    work_.reset();
    thread_.join();
    pool_.join();
  }

  // Publishes a manifest of version 9.0.0 naming `package_path` as its Debian package on the
  // server (and a Windows installer that is never fetched).
  void publish(const std::string& package_path, const std::string& sha256,
               const std::string& version = "9.0.0") {
    // kManifestPath starts with '/', and appending an absolute path with / would replace root()
    // instead of extending it, so the leading slash is dropped.
    const auto file = nginx_.root() / std::string(kManifestPath).substr(1);
    std::filesystem::create_directories(file.parent_path());
    // Rewrites the whole file on each call, so the latest publish is what the next check reads.
    std::ofstream(file) << Json{
        {"version", version},
        {"setupUrl", nginx_.origin() + "/files/setup.exe"},
        {"sha256", std::string(64, 'e')},
        {"linuxDebUrl", nginx_.origin() + package_path},
        {"linuxDebSha256",
         sha256}}.dump();
  }

  // Blocks the test thread until the coroutine on io_'s thread finishes, then returns its Result.
  Result<Json> download() {
    return asio::co_spawn(io_, download_update(client_, host_), asio::use_future).get();
  }
  // Returns at once, so the test can act while the download is still running.
  std::future<Result<Json>> download_later() {
    return asio::co_spawn(io_, download_update(client_, host_), asio::use_future);
  }
  Result<Json> check() {
    return asio::co_spawn(io_, run_update_check(client_, host_), asio::use_future).get();
  }

  // The panel states the page was sent, oldest first.
  std::vector<Json> panel_states() {
    // No task can append a call while the list is scanned.
    const auto lock = ui_.lock();
    const std::string script =
        main_page_script("window.onQorDesktopUpdateState&&window.onQorDesktopUpdateState(@);");
    // The script is built with '@' where the state JSON goes, then split there. Any recorded eval
    // call that starts with the part before '@' and ends with the part after it has its middle
    // parsed as one state.
    const std::string prefix = "eval main " + script.substr(0, script.find('@'));
    const std::string suffix = script.substr(script.find('@') + 1);
    std::vector<Json> states;
    for (const auto& call : fake_.shell.calls) {
      if (call.starts_with(prefix) && call.ends_with(suffix)) {
        states.push_back(
            Json::parse(call.substr(prefix.size(), call.size() - prefix.size() - suffix.size())));
      }
    }
    return states;
  }

  std::filesystem::path folder() const { return temp_.path() / kUpdateFolderName; }
  // A running download uses this same name with ".part" appended.
  std::filesystem::path final_file(const std::string& version = "9.0.0") const {
    return folder() / deb_file_name(version);
  }

  testing::TestCertificates certificates_;
  testing::NginxServer nginx_{certificates_,
                              "location = /redirect-in { return 302 /files/installer.bin; }\n"
                              "    location = /redirect-out { return 302 "
                              "https://localhost:$server_port/files/installer.bin; }"};
  // Declared after nginx_, so the port is known when this is built.
  std::string host_and_port_ = "127.0.0.1:" + std::to_string(nginx_.port());
  testing::TempDir temp_;
  testing::FakeHost fake_;
  testing::FakeEnvironment env_;
  InlineDispatcher ui_;
  Host host_{fake_.shell,    ui_,
             fake_.paths,    env_,
             fake_.clock,    fake_.tray,
             fake_.hotkeys,  fake_.login_item,
             fake_.runtime,  fake_.notifier,
             fake_.opener,   fake_.schemes,
             fake_.launcher, fake_.installer,
             nullptr};
  // Threads for the client's blocking work; they post UI updates through ui_.
  asio::thread_pool pool_{2};
  UpdateClient client_{.blocking = pool_,
                       .env = env_,
                       .hosts = {host_and_port_, host_and_port_, host_and_port_},
                       .manifest_address = [this](std::uint64_t now) {
                         return nginx_.origin() + std::string(kManifestPath) +
                                "?_ts=" + std::to_string(now);
                       }};
  asio::io_context io_;
  // Keeps io_.run() from returning while no coroutine is queued, so the thread stays alive between
  // spawns.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  // Declared last, so io_ and the work guard already exist when the thread starts.
  std::thread thread_{[this] { io_.run(); }};
};

// The same file is fetched once with a declared length and once chunked. Each must end verified,
// renamed from .part and private, after a panel sequence of start, progress, verifying and ready.
TEST_F(UpdateDownloadTest, SizedAndChunkedDownloadsVerifyAndRename) {
  // 17 bytes past 3 MiB leaves a partial last piece; the status still shows 3.0 МБ.
  const std::uint64_t size = 3 * kMiB + 17;
  const std::string sha256 = write_pattern(nginx_.root() / "files/installer.bin", size);
  struct Case {
    const char* path;
    const char* last_progress;  // status of the last progress state
    bool sized;
  };
  for (const auto& c : {Case{"/files/installer.bin", "Скачано 3.0 из 3.0 МБ", true},
                        Case{"/chunked/files/installer.bin", "Скачано 3.0 МБ", false}}) {
    SCOPED_TRACE(c.path);
    // Clearing the calls limits panel_states() to this case's states.
    fake_.shell.calls.clear();
    publish(c.path, sha256);
    (void)host_.state->update_state.with([](UpdateState& s) { s.manifest.reset(); });

    const auto result = download();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, (Json{{"ok", true}, {"ready", true}, {"path", final_file().string()}}));
    EXPECT_EQ(sha256_file(final_file()).value_or(""), sha256);
    EXPECT_FALSE(std::filesystem::exists(folder() / (deb_file_name("9.0.0") + ".part")));
    struct stat info{};
    ASSERT_EQ(::stat(final_file().c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits: the file must be owner read/write only, and the
    // folder owner-only.
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    ASSERT_EQ(::stat(folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700U);
    const auto state = host_.state->update_state.with([](const UpdateState& s) { return s; });
    ASSERT_TRUE(state && state->downloaded);
    EXPECT_EQ(state->downloaded->path, final_file());
    EXPECT_FALSE(state->download_busy);

    // Starting, the pieces in order, verifying, ready.
    const auto states = panel_states();
    // At least one progress state must sit between the start state and the final two.
    ASSERT_GE(states.size(), 4U);
    EXPECT_EQ(states.front()["status"], "Начинаем загрузку…");
    std::uint64_t last_progress = 0;
    // States 1 to size-3 are progress states; with 6 states these are indices 1, 2 and 3. Sized
    // downloads show " из " with a percent up to 99, chunked ones keep progress at 0, and the
    // percent never goes down.
    for (std::size_t i = 1; i + 2 < states.size(); ++i) {
      const auto status = states[i]["status"].get<std::string>();
      EXPECT_EQ(status.find(" из ") != std::string::npos, c.sized) << status;
      EXPECT_TRUE(states[i]["busy"].get<bool>());
      const auto progress = states[i]["progress"].get<std::uint64_t>();
      EXPECT_GE(progress, last_progress);
      EXPECT_LE(progress, c.sized ? 99U : 0U);
      last_progress = progress;
    }
    EXPECT_EQ(states[states.size() - 3]["status"], c.last_progress);
    EXPECT_EQ(states[states.size() - 2], (Json{{"status", "Проверяем целостность…"},
                                               {"progress", 100},
                                               {"busy", true},
                                               {"primaryLabel", ""},
                                               {"primaryAction", ""}}));
    EXPECT_EQ(states.back()["primaryAction"], "install");
  }
  // Each download first asked for the manifest, with a fresh cache-busting value.
  const auto requests = nginx_.requests();
  // Two cases, each a manifest request followed by the file, make four requests.
  ASSERT_EQ(requests.size(), 4U);
  // rfind with position 0 returning 0 is a starts-with test.
  EXPECT_EQ(requests[0].rfind("GET " + std::string(kManifestPath) + "?_ts=", 0), 0U);
  EXPECT_EQ(requests[1], "GET /files/installer.bin HTTP/1.1");
}

// The published hash differs from the served file's, so the download must fail with
// update_hash_mismatch, leave neither file behind and offer a retry.
TEST_F(UpdateDownloadTest, WrongChecksumLeavesNoFile) {
  write_pattern(nginx_.root() / "files/installer.bin", kMiB);
  publish("/files/installer.bin", std::string(64, 'b'));
  EXPECT_EQ(download().error(), "update_hash_mismatch");
  EXPECT_FALSE(std::filesystem::exists(final_file()));
  EXPECT_FALSE(std::filesystem::exists(folder() / (deb_file_name("9.0.0") + ".part")));
  EXPECT_EQ(panel_states().back(),
            (Json{{"status", "Не удалось загрузить обновление: update_hash_mismatch"},
                  {"progress", 0},
                  {"busy", false},
                  {"primaryLabel", "Повторить"},
                  {"primaryAction", "retry"}}));
  const auto state = host_.state->update_state.with([](const UpdateState& s) { return s; });
  EXPECT_FALSE(state->downloaded);
  EXPECT_FALSE(state->download_busy);
}

TEST_F(UpdateDownloadTest, OnlyThisClientsPackageForThisMachineIsKept) {
  client_.check_package = check_deb_package;
  const auto architecture = dpkg_architecture();
  ASSERT_TRUE(architecture) << architecture.error();
  struct Case {
    const char* name;
    std::string package, version, architecture;
    const char* error;  // empty: kept
  };
  const Case cases[] = {
      {"this release", "qor-club-desktop", "9.0.0", *architecture, ""},
      {"another package", "qor-club-other", "9.0.0", *architecture, "update_package_mismatch"},
      {"another version", "qor-club-desktop", "9.0.1", *architecture, "update_package_mismatch"},
      {"another machine", "qor-club-desktop", "9.0.0", *architecture == "arm64" ? "amd64" : "arm64",
       "update_package_mismatch"},
      {"not a package", "", "", "", "update_package_invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto served = nginx_.root() / "files/package.deb";
    std::filesystem::create_directories(served.parent_path());
    // Removes the previous case's file so the new one is written from scratch.
    std::filesystem::remove(served);
    if (c.package.empty()) {
      std::ofstream(served) << "not a package";
    } else {
      ASSERT_TRUE(testing::build_deb(served, c.package, c.version, c.architecture));
    }
    // The manifest hash always matches the served file here, so any refusal comes from
    // check_deb_package. The manifest and earlier download are then forgotten, so each case
    // fetches and checks anew.
    publish("/files/package.deb", sha256_file(served).value());
    (void)host_.state->update_state.with([](UpdateState& s) {
      s.manifest.reset();
      s.downloaded.reset();
    });
    const auto result = download();
    EXPECT_EQ(result ? "" : result.error(), c.error);
    // An empty error string means the case expects the file to be kept.
    EXPECT_EQ(std::filesystem::exists(final_file()), *c.error == '\0');
    EXPECT_FALSE(std::filesystem::exists(folder() / (deb_file_name("9.0.0") + ".part")));
    if (*c.error != '\0') {
      EXPECT_EQ(panel_states().back()["status"],
                std::string("Не удалось загрузить обновление: ") + c.error);
    }
    // Clears the kept file so the next case's exists check starts from nothing; removing a missing
    // file just returns false.
    std::filesystem::remove(final_file());
  }
}

TEST_F(UpdateDownloadTest, DownloadsPastTheSizeBoundAreRefused) {
  const std::string sha256 = write_pattern(nginx_.root() / "files/installer.bin", 3 * kMiB);
  // The bound is 2 MiB against a 3 MiB file.
  client_.max_download_bytes = 2 * kMiB;
  // A declared length past the bound is refused at once; an undeclared one once the body passes it.
  for (const auto* path : {"/files/installer.bin", "/chunked/files/installer.bin"}) {
    SCOPED_TRACE(path);
    publish(path, sha256);
    EXPECT_EQ(download().error(), "update_too_large");
    EXPECT_FALSE(std::filesystem::exists(folder() / (deb_file_name("9.0.0") + ".part")));
    EXPECT_FALSE(std::filesystem::exists(final_file()));
  }
  // A bound equal to the size succeeds, so a body of exactly max_download_bytes is allowed.
  client_.max_download_bytes = 3 * kMiB;
  EXPECT_TRUE(download());
}

// /slow/ sends 64 KiB and then 1 KiB/s, so the 1 MiB body would need about 960 s; only the 2 s
// timeout can end it. A second download started meanwhile must fail at once as busy and add no
// failure state.
TEST_F(UpdateDownloadTest, StalledBodyEndsAtTheLimitAndASecondDownloadIsBusy) {
  const std::string sha256 = write_pattern(nginx_.root() / "files/installer.bin", kMiB);
  publish("/slow/files/installer.bin", sha256);
  client_.download_timeout = 2s;
  const auto started = testing::Clock::now();
  auto first = download_later();
  // Waits until the first download has marked itself busy, so the second call really overlaps it.
  ASSERT_TRUE(testing::eventually([&] {
    return host_.state->update_state.with([](const UpdateState& s) { return s.download_busy; })
        .value_or(false);
  }));
  EXPECT_EQ(download().error(), "update_download_busy");

  const auto result = first.get();
  const auto took = testing::Clock::now() - started;
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
  // At least the timeout, yet well under the body's 960 s, so the timeout ended it.
  EXPECT_GE(took, 2s);
  EXPECT_LT(took, 10s);
  // One failure state, the first download's own.
  int failures = 0;
  for (const auto& state : panel_states()) {
    failures += state["primaryAction"] == "retry" ? 1 : 0;
  }
  // Only one state offers a retry, so the refused second download posted no failure of its own.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(panel_states().back()["status"], "Не удалось загрузить обновление: " + result.error());
  EXPECT_FALSE(std::filesystem::exists(final_file()));
  EXPECT_FALSE(host_.state->update_state.with([](const UpdateState& s) { return s.download_busy; })
                   .value_or(true));
}

// Setting the flag handed to the client must end a slow download within 3 s.
TEST_F(UpdateDownloadTest, StoppingTheRuntimeEndsADownloadUnderWay) {
  const std::string sha256 = write_pattern(nginx_.root() / "files/installer.bin", kMiB);
  publish("/slow/files/installer.bin", sha256);
  std::atomic<bool> stopping{false};
  client_.stopping = &stopping;
  auto download = download_later();
  // A second panel state means the download got past its start before the stop.
  ASSERT_TRUE(testing::eventually([&] { return panel_states().size() >= 2; }));
  const auto stopped = testing::Clock::now();
  stopping = true;
  EXPECT_FALSE(download.get());
  EXPECT_LT(testing::Clock::now() - stopped, 3s);
}

TEST_F(UpdateDownloadTest, RedirectsStayOnTheService) {
  const std::string sha256 = write_pattern(nginx_.root() / "files/installer.bin", 1000);
  publish("/redirect-in", sha256);
  EXPECT_TRUE(download());
  publish("/redirect-out", sha256, "9.0.1");
  (void)host_.state->update_state.with([](UpdateState& s) { s.manifest.reset(); });
  const auto refused = download();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("redirect refused"), std::string::npos) << refused.error();
  EXPECT_FALSE(std::filesystem::exists(final_file("9.0.1")));
}

// Two failing checks, a 404 and a manifest whose Linux hash is not a checksum, must both leave the
// remembered manifest unchanged.
TEST_F(UpdateDownloadTest, CheckFailuresKeepTheRememberedManifest) {
  const UpdateManifest before{
      .version = "9.0.0", .setup_url = nginx_.origin() + "/x", .sha256 = std::string(64, 'a')};
  (void)host_.state->update_state.with([&](UpdateState& s) { s.manifest = before; });
  // No manifest published: 404.
  const auto missing = check();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("HTTP status 404", 0), 0U) << missing.error();
  publish("/files/installer.bin", "not a checksum");
  EXPECT_EQ(check().error(), "update_manifest_missing_sha256");
  EXPECT_EQ(host_.state->update_state.with([](const UpdateState& s) { return s.manifest; }).value(),
            before);

  // The running version: stored all the same, nothing to download.
  publish("/files/installer.bin", std::string(64, 'c'), "0.2.2");
  const auto same = check();
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["updateAvailable"], false);
  EXPECT_EQ(host_.state->update_state.with([](const UpdateState& s) { return s.manifest; })
                .value()
                ->version,
            "0.2.2");
  // A stored manifest of the running version gives download nothing to fetch.
  EXPECT_EQ(download().error(), "no_update_available");
  EXPECT_EQ(panel_states().back()["status"],
            "Не удалось загрузить обновление: no_update_available");

  // A newer release for Windows alone is nothing to a Linux install.
  std::ofstream(nginx_.root() / std::string(kManifestPath).substr(1)) << Json{
      {"version", "9.0.0"},
      {"setupUrl", nginx_.origin() + "/files/setup.exe"},
      {"sha256", std::string(64, 'e')}}.dump();
  // The manifest now has no Linux fields: the check succeeds but offers nothing.
  const auto windows_only = check();
  ASSERT_TRUE(windows_only) << windows_only.error();
  EXPECT_EQ((*windows_only)["updateAvailable"], false);
  EXPECT_EQ(download().error(), "no_update_available");
}

TEST_F(UpdateDownloadTest, BackgroundCheckOffersANewerVersion) {
  publish("/files/installer.bin", std::string(64, 'c'));
  // Checks run after 10 ms and then every 50 ms; with nothing else requested, three log entries
  // mean three checks reached the server.
  start_update_task(io_, host_, client_, UpdateSchedule{.first_check = 10ms, .interval = 50ms});
  ASSERT_TRUE(testing::eventually([&] { return nginx_.requests().size() >= 3; }));
  std::ptrdiff_t prompts = 0;
  {
    const auto lock = ui_.lock();
    prompts = std::count_if(
        fake_.shell.calls.begin(), fake_.shell.calls.end(), [](const std::string& call) {
          return call.find("window.__qorPromptDesktopUpdate&&") != std::string::npos;
        });
  }
  // The prompt appears again on later checks, not only on the first.
  EXPECT_GE(prompts, 2);
  // The task runs for the life of its io_context.
  io_.stop();
}

// A 256 MiB file must download while peak RSS grows by less than 32 MiB.
TEST_F(UpdateDownloadTest, MemoryDoesNotGrowWithTheInstaller) {
  const std::uint64_t size = 256 * kMiB;
  const std::string sha256 = write_pattern(nginx_.root() / "files/big.bin", size);
  publish("/files/big.bin", sha256);
  reset_peak_rss();
  const std::uint64_t before = testing::peak_rss();
  ASSERT_TRUE(download());
  const std::uint64_t growth = testing::peak_rss() - before;
  EXPECT_LT(growth, 32 * kMiB) << "peak RSS grew by " << growth / kMiB << " MiB";
  EXPECT_EQ(std::filesystem::file_size(final_file()), size);
}

// prepare_update_folder must create missing parents with mode 0700 and refuse a symlink in the
// folder's place. It must also tighten an existing own folder to 0700 and, when run as root,
// refuse a folder with another owner.
TEST(UpdateFolderTest, RefusesFoldersOthersCouldHavePrepared) {
  testing::TempDir temp;
  const auto folder = temp.path() / kUpdateFolderName;
  // Neither a nor b exists yet.
  auto made = prepare_update_folder(temp.path() / "a" / "b");
  ASSERT_TRUE(made) << made.error();
  struct stat info{};
  ASSERT_EQ(::stat(made->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  std::filesystem::create_directory(temp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(temp.path() / "elsewhere", folder);
  EXPECT_FALSE(prepare_update_folder(temp.path()));
  std::filesystem::remove(folder);

  std::filesystem::create_directory(folder);
  // perms::all is 0777, so the next check shows the mode was tightened.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  ASSERT_TRUE(prepare_update_folder(temp.path()));
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U) << "an own folder is made private";
  // Only root can change the folder's owner to other ids, so this part runs only as root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_update_folder(temp.path()));
  }
}

}  // namespace
}  // namespace qor
