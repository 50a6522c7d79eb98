// Update download benchmark: the client's streamed download with SHA-256 of a large installer from
// nginx on loopback (TLS), against `curl -o file URL && sha256sum file` in the same run, and the
// peak resident memory the client's download adds. Prints figures; asserts nothing.
//
//   update_download_bench [size in MiB, default 512] [rounds, default 3]
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/update/update_client.h"
#include "core/util/sha256.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"
#include "integration/measure.h"
#include "integration/nginx_server.h"
#include "integration/test_certificates.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
// Bytes in a MiB (2^20). Sizes from the command line are whole MiB, so write_pattern's block count
// divides exactly.
constexpr std::uint64_t kMiB = 1048576;

// Runs each posted task at once on the posting thread, under a mutex. Tasks from the io thread and
// pool threads therefore run one at a time, in place of a UI thread.
class InlineDispatcher final : public qor::UiDispatcher {
 public:
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    task();
  }

 private:
  std::mutex mutex_;
};

// Writes a 1 MiB block of bytes 0..252, repeated size/kMiB times, and hashes the same bytes as it
// goes. The returned hex digest becomes the manifest's expected SHA-256. For example, byte 1 is
// 7919 % 253 = 76.
std::string write_pattern(const std::filesystem::path& path, std::uint64_t size) {
  std::string block(kMiB, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<char>((i * 7919) % 253);
  }
  std::ofstream out(path, std::ios::binary);
  qor::Sha256 digest;
  for (std::uint64_t i = 0; i < size / kMiB; ++i) {
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    digest.update(block);
  }
  return digest.hex_digest();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The vector is taken by copy so the caller's order survives. With an even count, the upper middle
// is taken: with 4 values, index 2.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument is MiB, so "512" gives 536870912 bytes.
  const std::uint64_t size = (argc > 1 ? std::stoull(argv[1]) : 512) * kMiB;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;

  qor::testing::TestCertificates certificates;
  qor::testing::NginxServer nginx(certificates);
  // The file is written into nginx's root, so it is served at origin/big.bin.
  const std::string sha256 = write_pattern(nginx.root() / "big.bin", size);
  const std::string url = nginx.origin() + "/big.bin";
  const std::string host_and_port = "127.0.0.1:" + std::to_string(nginx.port());

  qor::testing::TempDir temp;
  qor::testing::FakeHost fake;
  // Points the client at the test CA, so nginx's loopback certificate is accepted as it is for a
  // development build.
  fake.env.vars["QOR_DEV_CA_FILE"] = certificates.ca().string();
  fake.paths.temp = temp.path();
  InlineDispatcher ui;
  qor::Host host{fake.shell,  ui,           fake.paths,      fake.env,       fake.clock,
                 fake.tray,   fake.hotkeys, fake.login_item, fake.runtime,   fake.notifier,
                 fake.opener, fake.schemes, fake.launcher,   fake.installer, nullptr};
  host.state = std::make_shared<qor::AppState>(temp.path(), "", qor::DesktopSettings{});
  (void)host.state->update_state.with([&](qor::UpdateState& s) {
    s.manifest = qor::UpdateManifest{.version = "99.0.0",
                                     .setup_url = url,
                                     .sha256 = sha256,
                                     .linux_deb_url = url,
                                     .linux_deb_sha256 = sha256};
  });

  asio::thread_pool pool(2);
  // The served file is a pattern, not a package: the package check is not what is measured.
  const qor::UpdateClient client{
      .blocking = pool,
      .env = fake.env,
      .hosts = {host_and_port, host_and_port, host_and_port},
      .check_package = [](const std::filesystem::path&, std::string_view) -> qor::Result<void> {
        return {};
      }};
  asio::io_context io;
  // Keeps io.run() from returning while no download is queued between rounds. Resetting it lets
  // the thread end.
  auto work = asio::make_work_guard(io);
  std::thread io_thread([&] { io.run(); });

  const std::string baseline_file = (temp.path() / "curl.bin").string();
  const std::string baseline = "curl -s -o '" + baseline_file + "' --cacert '" +
                               certificates.ca().string() + "' '" + url + "' && sha256sum '" +
                               baseline_file + "' > /dev/null";
  std::vector<double> ours;
  std::vector<double> theirs;
  std::uint64_t growth = 0;
  for (int round = 0; round < rounds; ++round) {
    // Writing 5 to clear_refs resets the kernel's peak RSS to the current RSS, so peak_rss
    // measures this round alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    const std::uint64_t before = qor::testing::peak_rss();
    fake.shell.calls.clear();
    auto start = Clock::now();
    // get() blocks the main thread until the coroutine ends on the io thread, so the timing covers
    // the whole download.
    const auto result =
        asio::co_spawn(io, qor::download_update(client, host), asio::use_future).get();
    ours.push_back(seconds_since(start));
    // Keeps the largest rise over all rounds: a peak 40 MiB before and 52 MiB after counts 12 MiB.
    growth = std::max(growth, qor::testing::peak_rss() - before);
    if (!result) {
      std::fprintf(stderr, "download failed: %s\n", result.error().c_str());
      return 1;
    }
    start = Clock::now();
    // Runs through the shell; a nonzero exit from curl or sha256sum ends the bench with 1.
    if (std::system(baseline.c_str()) != 0) {
      std::fprintf(stderr, "curl or sha256sum failed\n");
      return 1;
    }
    theirs.push_back(seconds_since(start));
    // Removed each round so the next curl writes a fresh file.
    std::filesystem::remove(baseline_file);
  }
  // Order matters: release the guard, join the io thread, then the pool.
  work.reset();
  io_thread.join();
  pool.join();

  const double mib = static_cast<double>(size) / kMiB;
  std::printf("installer      %.0f MiB over TLS from nginx on loopback, %d rounds (medians)\n", mib,
              rounds);
  std::printf("client         %.2f s  %.0f MiB/s  (download, SHA-256 while streaming, rename)\n",
              median(ours), mib / median(ours));
  std::printf("curl+sha256sum %.2f s  %.0f MiB/s\n", median(theirs), mib / median(theirs));
  // Above 1 means the client finished faster than curl plus sha256sum.
  std::printf("ratio          %.2fx  (curl+sha256sum time / client time; goal >= 2)\n",
              median(theirs) / median(ours));
  std::printf("peak RSS       +%.1f MiB during the client's download (goal <= 16)\n",
              static_cast<double>(growth) / kMiB);
  return 0;
}
