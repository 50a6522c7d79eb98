// The self-update's network side: the manifest check, the streamed and verified download of the
// release's Debian package, and the background task that checks 6 seconds after start and then
// every 4 hours. Requests are blocking libcurl calls on the runtime's pool; the tasks await them,
// so neither the io thread nor the UI thread waits on the network.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "core/context/host.h"
#include "core/service/origins.h"
#include "core/update/deb_package.h"

namespace qor {

struct UpdateClient {
  boost::asio::thread_pool& blocking;
  const Environment& env;
  // Where the package may come from, and where a redirect may lead.
  service::Hosts hosts = service::kConfiguredHosts;
  // The manifest's address for a clock reading (tests point it at their own server).
  std::function<std::string(std::uint64_t now_ms)> manifest_address;
  // Whole request, body included.
  std::chrono::milliseconds check_timeout{10000};
  std::chrono::milliseconds download_timeout{600000};
  // A download larger than this, or than the free space of the update folder, is refused with
  // "update_too_large" before it fills the folder (a runtime directory may live in memory).
  std::uint64_t max_download_bytes = std::uint64_t{1} << 30;
  // Checks a verified download against the manifest's version before it gets its final name;
  // a refused file is deleted.
  std::function<Result<void>(const std::filesystem::path& file, std::string_view version)>
      check_package = check_deb_package;
  // When set and true, a request under way ends early (the runtime is stopping).
  const std::atomic<bool>* stopping = nullptr;
};

// Fetches, validates and remembers the manifest; the check result object, or the error text (an
// update code, or the HTTP client's or JSON reader's message). Changes no state on failure.
boost::asio::awaitable<Result<Json>> run_update_check(const UpdateClient& client, Host& host);

// Downloads the Debian package of the remembered (or freshly checked) newer release into the
// private update folder, hashing it as it streams, and gives it its final name only once the
// checksum matched. Reports
// every stage to the update panel. The download result object, or the error text;
// "update_download_busy" when another download runs.
boost::asio::awaitable<Result<Json>> download_update(const UpdateClient& client, Host& host);

struct UpdateSchedule {
  std::chrono::milliseconds first_check{6000};
  std::chrono::milliseconds interval{std::chrono::hours(4)};
};

// Starts the background check on the io_context's thread; it runs until the io_context stops.
// A check that finds a newer version offers it in the main window; failures are dropped.
void start_update_task(boost::asio::io_context& io, Host& host, UpdateClient client,
                       UpdateSchedule schedule = {});

}  // namespace qor
