#include "core/runtime/asio_runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>

#include "core/host/main_window.h"
#include "core/live/live_connection.h"
#include "core/live/polling.h"
#include "core/update/update_client.h"

namespace qor {

AsioRuntime::AsioRuntime()
    : work_(boost::asio::make_work_guard(*io_)), thread_([this] { run_io(); }) {}

AsioRuntime::~AsioRuntime() { stop(); }

namespace {

namespace asio = boost::asio;

// The command's task owns its client; the caller hears of an escaped exception as an error.
template <auto Run>
asio::awaitable<Result<Json>> run_owned(UpdateClient client, Host& host) {
  co_return co_await Run(client, host);
}

template <auto Run>
void spawn_update(asio::io_context& io, UpdateClient client, Host& host,
                  std::function<void(Result<Json>)> done) {
  asio::co_spawn(io, run_owned<Run>(std::move(client), host),
                 [done = std::move(done)](std::exception_ptr error, Result<Json> result) {
                   done(error ? fail("update task failed") : std::move(result));
                 });
}

UpdateClient update_client(asio::thread_pool& blocking, Host& host,
                           const std::atomic<bool>& stopping) {
  return {.blocking = blocking, .env = host.env, .stopping = &stopping};
}

}  // namespace

void AsioRuntime::start_background_tasks(Host& host) {
  if (!io_) {
    return;
  }
  start_live_connection(*io_, host, {});
  start_polling(*io_, api_client(host), host, {});
  start_update_task(*io_, host, update_client(*blocking_, host, stopping_));
}

void AsioRuntime::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  if (!io_) {
    return;
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(*io_, delay);
  timer->async_wait([timer, task = std::move(task)](const boost::system::error_code& error) {
    // Stopping the runtime cancels the wait: the task is not run then.
    if (!error) {
      task();
    }
  });
}

void AsioRuntime::announce_live_mail(Host& host, Json event) {
  if (!io_) {
    return;
  }
  boost::asio::co_spawn(*io_, notify_live_mail(host, api_client(host), std::move(event)),
                        boost::asio::detached);
}

void AsioRuntime::check_for_updates(Host& host, std::function<void(Result<Json>)> done) {
  if (!io_) {
    return;
  }
  spawn_update<run_update_check>(*io_, update_client(*blocking_, host, stopping_), host,
                                 std::move(done));
}

void AsioRuntime::download_update(Host& host, std::function<void(Result<Json>)> done) {
  if (!io_) {
    return;
  }
  spawn_update<qor::download_update>(*io_, update_client(*blocking_, host, stopping_), host,
                                     std::move(done));
}

void AsioRuntime::run_blocking(std::function<void()> work) {
  if (!blocking_) {
    return;
  }
  boost::asio::post(*blocking_, std::move(work));
}

ApiClient AsioRuntime::api_client(Host& host) {
  return ApiClient{.blocking = *blocking_,
                   .stopping = stopping_,
                   .env = host.env,
                   .connections = api_connections_,
                   .signed_out = [&host] { post_bridge_script_refresh(host); }};
}

void AsioRuntime::run_io() {
  // After a throw Asio leaves the io_context ready to run on; run() returns normally once stopped.
  while (true) {
    try {
      io_->run();
      return;
    } catch (...) {
      // Nothing is logged: the exception's text may carry what a handler was working on.
    }
  }
}

void AsioRuntime::stop() {
  if (!io_) {
    return;
  }
  stopping_ = true;
  work_.reset();
  io_->stop();
  if (thread_.joinable()) {
    thread_.join();
  }
  // The pool first: a blocking step's completion resumes a task on the io_context, so destroying
  // it destroys that task's frames while the io_context still stands. Then the io_context, with
  // every frame still suspended there.
  blocking_.reset();
  io_.reset();
}

}  // namespace qor
