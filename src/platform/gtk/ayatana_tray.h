// The tray on Linux desktops: a StatusNotifier item (libayatana-appindicator). Its menu is also
// exported on D-Bus (com.canonical.dbusmenu). A StatusNotifier item has no left-click activation
// of its own: the secondary activation (middle click) chooses the tray's activate item instead.
//
// Where no StatusNotifier watcher runs, the item falls back to an XEmbed icon on X11; on other
// displays it has no fallback. The icon counts as shown while the watcher says a StatusNotifier
// host is registered (followed as hosts and the watcher come and go), or, without a watcher, while
// an X11 system tray takes XEmbed icons. A line on stderr says when it stops or starts being shown
// (none at start when it is).
#pragma once

#include <gio/gio.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "core/ports/tray.h"

namespace qor::gtk {

class AyatanaTray final : public Tray {
 public:
  // The icon image is written into icon_dir, where the indicator's host can read it.
  explicit AyatanaTray(std::filesystem::path icon_dir) : icon_dir_(std::move(icon_dir)) {}
  ~AyatanaTray() override;
  AyatanaTray(const AyatanaTray&) = delete;
  AyatanaTray& operator=(const AyatanaTray&) = delete;

  Result<void> create(TraySpec spec) override;
  bool is_shown() const override;

 private:
  // Follows the watcher on the session bus and its hosts.
  void watch_hosts();
  void on_watcher(GDBusConnection* bus, bool present);
  void read_host_registered();
  void on_host_registered(bool registered);
  void report_shown();

  std::filesystem::path icon_dir_;
  TraySpec spec_;
  AppIndicator* indicator_ = nullptr;
  guint watch_ = 0;
  GDBusConnection* bus_ = nullptr;
  guint host_signals_ = 0;
  GCancellable* reading_ = nullptr;
  bool watcher_present_ = false;
  bool host_registered_ = false;
  // What the last report said; nothing is reported before the watcher's presence is known.
  enum class Reported { Nothing, Shown, NotShown } reported_ = Reported::Nothing;
};

}  // namespace qor::gtk
