#include "core/runtime/asio_runtime.h"

#include "core/live/live_connection.h"

namespace qor {

AsioRuntime::AsioRuntime()
    : work_(boost::asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

AsioRuntime::~AsioRuntime() { stop(); }

void AsioRuntime::start_background_tasks(Host& host) { start_live_connection(io_, host, {}); }

void AsioRuntime::stop() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) {
    thread_.join();
  }
  blocking_.stop();
  blocking_.join();
}

}  // namespace qor
