// The update panel the page bridge draws in the main window: the states the host sends while an
// update downloads, and the prompt after a background check. Both run a guarded one-line script
// in the main window's page, so a page without the bridge ignores them. Any thread: the script
// runs later on the UI thread, in the order of the calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/context/host.h"

namespace qor {

struct PanelState {
  std::string status;
  std::uint64_t progress = 0;
  bool busy = false;
  std::string primary_label;
  std::string primary_action;
  friend bool operator==(const PanelState&, const PanelState&) = default;
};

// The states of a download, in the order they come.
PanelState download_starting_state();
// After `received` bytes of `total` (when the answer declared its length).
PanelState download_progress_state(std::uint64_t received, std::optional<std::uint64_t> total);
PanelState download_verifying_state();
PanelState download_ready_state();
PanelState download_failed_state(const std::string& error);

// The states of installing the downloaded package.
PanelState install_running_state();
// A failure of the package manager (the button tries the install again), or of the downloaded
// file (the button downloads it again).
PanelState install_failed_state(const std::string& error, bool retry_download);
// This program was not started from the installed package: there is nothing to update.
PanelState install_refused_state();

// The state object: busy, primaryAction, primaryLabel, progress, status.
Json panel_json(const PanelState& state);

// Renders the state in the main window's page; nothing when there is no main window.
void push_update_state(Host& host, const PanelState& state);

// Offers the update of a check result in the main window's page.
void prompt_update(Host& host, const Json& check_result);

}  // namespace qor
