/*
 * Checks who may run a command in two steps. `capability_admits` gates every call by HTTP method,
 * window label and page origin before any command is looked up. Each command's own `ensure_caller`
 * check then matches the window label against that command's Caller.
 */
#include "core/commands/capability.h"

#include <algorithm>
#include <array>

#include "core/context/window_labels.h"
#include "core/service/origins.h"

namespace qor {
namespace {

// The main window's offline page, the one page of the asset origin it shows, moves, sizes and
// hides its window and retries the connection: nothing else.
constexpr std::array<std::string_view, 5> kOfflinePageCommands = {
    "window_start_drag", "window_minimize", "window_toggle_maximize", "window_hide",
    "retry_connection"};

bool is_admitted_window(std::string_view label) {
  return label == kMainLabel || label == kAudioLabel || label.starts_with(kToastLabelPrefix);
}

}  // namespace

bool capability_admits(const Invocation& call) {
  if (call.method != "POST" || !is_admitted_window(call.label)) {
    return false;
  }
  // This is checked before the general origin rule, so the asset-origin page in the main window
  // gets only the offline-page commands and nothing more by origin alone.
  if (call.label == kMainLabel && call.origin == service::kAssetOrigin) {
    return std::ranges::find(kOfflinePageCommands, call.command) != kOfflinePageCommands.end();
  }
  // The audio and toast windows, and the main window on a service origin, pass on either allowed
  // origin; any other origin is refused.
  return call.origin == service::kAssetOrigin || service::is_service_origin(call.origin);
}

Result<void> ensure_caller(Caller caller, std::string_view label) {
  bool admitted = false;
  switch (caller) {
    case Caller::Main:
      admitted = label == kMainLabel;
      break;
    case Caller::Audio:
      admitted = label == kAudioLabel;
      break;
    case Caller::Toast:
      admitted = label.starts_with(kToastLabelPrefix);
      break;
    case Caller::Any:
      // Any window label is accepted here; the capability check is what limits which windows can
      // call.
      admitted = true;
      break;
  }
  if (!admitted) {
    return fail("command_not_allowed");
  }
  return {};
}

Result<void> ensure_main_window(std::string_view label) {
  return ensure_caller(Caller::Main, label);
}

}  // namespace qor
