/*
 * Connects to GIO's default network monitor for this object's lifetime and runs the callback only
 * on changes reported while available.
 */
#include "platform/gtk/network_watch.h"

#include <utility>

namespace qor::gtk {

NetworkWatch::NetworkWatch(std::function<void()> available)
    : available_(std::move(available)),
      monitor_(g_network_monitor_get_default()),
      handler_(g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_changed), this)) {}

// Disconnecting here keeps the monitor from calling back into a destroyed object.
NetworkWatch::~NetworkWatch() { g_signal_handler_disconnect(monitor_, handler_); }

void NetworkWatch::on_changed(GNetworkMonitor* /*monitor*/, gboolean available, gpointer self) {
  if (available != FALSE) {
    static_cast<NetworkWatch*>(self)->available_();
  }
}

}  // namespace qor::gtk
