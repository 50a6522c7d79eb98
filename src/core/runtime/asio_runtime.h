// The asynchronous runtime of the Linux build: one io_context thread for every task, and a small
// pool for blocking calls (libcurl) that tasks await. Owned by the composition root.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <thread>

#include "core/live/api_client.h"
#include "core/ports/async_runtime.h"

namespace qor {

class AsioRuntime final : public AsyncRuntime {
 public:
  AsioRuntime();
  // Stops and joins, as stop() does.
  ~AsioRuntime() override;
  AsioRuntime(const AsioRuntime&) = delete;
  AsioRuntime& operator=(const AsioRuntime&) = delete;

  // Starts the live connection, polling and update check tasks on the io thread.
  void start_background_tasks(Host& host) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void announce_live_mail(Host& host, Json event) override;
  void check_for_updates(Host& host, std::function<void(Result<Json>)> done) override;
  void download_update(Host& host, std::function<void(Result<Json>)> done) override;
  void run_blocking(std::function<void()> work) override;

  // Both exist until stop().
  boost::asio::io_context& io() { return *io_; }
  // Blocking work goes here, never onto io(). Blocking transfers watch stopping() and give up
  // within moments once it is set.
  boost::asio::thread_pool& blocking() { return *blocking_; }
  const std::atomic<bool>& stopping() const { return stopping_; }

  // Stops every task, joins the threads and destroys what the tasks left suspended (their frames'
  // guards still write to the host's state, so this happens here, not in a destructor that may run
  // after the state has gone). Transfers under way are abandoned rather than waited for, and a name
  // lookup is never joined, so this returns within moments whatever the network does. Call it
  // before the host the tasks use goes away; tasks handed over afterwards are dropped.
  // Idempotent; not from a runtime thread.
  void stop();

 private:
  // A handler that throws does not end the process: the io thread drops the exception, silently
  // like every background failure, and runs on.
  void run_io();
  // An API client on the blocking pool that gives up once the runtime stops; a refusal that
  // signs out has the main window's bridge rebuilt.
  ApiClient api_client(Host& host);

  // Set first by stop(): transfers under way end instead of being waited for.
  std::atomic<bool> stopping_{false};
  std::optional<boost::asio::io_context> io_{std::in_place};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::optional<boost::asio::thread_pool> blocking_{std::in_place, 2};
  // Shared by every API read, so polling keeps its connection open between cycles.
  std::shared_ptr<ApiConnections> api_connections_ = std::make_shared<ApiConnections>();
  std::thread thread_;
};

}  // namespace qor
