#include "core/runtime/asio_runtime.h"

#include "core/live/live_connection.h"

namespace qor {

AsioRuntime::AsioRuntime()
    : work_(boost::asio::make_work_guard(io_)), thread_([this] { run_io(); }) {}

AsioRuntime::~AsioRuntime() { stop(); }

void AsioRuntime::start_background_tasks(Host& host) { start_live_connection(io_, host, {}); }

void AsioRuntime::run_io() {
  // After a throw Asio leaves the io_context ready to run on; run() returns normally once stopped.
  while (true) {
    try {
      io_.run();
      return;
    } catch (...) {
      // Nothing is logged: the exception's text may carry what a handler was working on.
    }
  }
}

void AsioRuntime::stop() {
  stopping_ = true;
  work_.reset();
  io_.stop();
  if (thread_.joinable()) {
    thread_.join();
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace qor
