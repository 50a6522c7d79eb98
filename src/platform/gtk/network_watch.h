// Tells when the system reports its network available again, from GIO's network monitor. UI
// thread.
#pragma once

#include <gio/gio.h>

#include <functional>

namespace qor::gtk {

class NetworkWatch {
 public:
  // `available` runs on each change the monitor reports while the network is available.
  explicit NetworkWatch(std::function<void()> available);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  static void on_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);

  std::function<void()> available_;
  GNetworkMonitor* monitor_;
  gulong handler_;
};

}  // namespace qor::gtk
