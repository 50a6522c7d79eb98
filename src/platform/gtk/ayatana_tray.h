// The tray on Linux desktops: a StatusNotifier item (libayatana-appindicator), which falls back to
// an XEmbed icon where no StatusNotifier host runs. Its menu is also exported on D-Bus
// (com.canonical.dbusmenu). A StatusNotifier item has no left-click activation of its own: the
// secondary activation (middle click) chooses the tray's activate item instead.
#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "core/ports/tray.h"

namespace qor::gtk {

class AyatanaTray final : public Tray {
 public:
  // The icon image is written into icon_dir, where the indicator's host can read it.
  explicit AyatanaTray(std::filesystem::path icon_dir) : icon_dir_(std::move(icon_dir)) {}
  ~AyatanaTray() override;

  Result<void> create(TraySpec spec) override;

 private:
  std::filesystem::path icon_dir_;
  TraySpec spec_;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace qor::gtk
