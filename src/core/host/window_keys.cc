#include "core/host/window_keys.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/context/window_labels.h"
#include "core/state/zoom_file.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

struct Binding {
  std::string_view key;
  bool ctrl;
  bool shift;
  bool alt;
  WindowAction action;
  // The window acts before its page: history keys, which a page's own use of the arrows would
  // otherwise swallow, and the mouse's side buttons and wheel. Other keys go to the page first
  // and are the window's only where the page left them.
  bool before_page = false;
};

// Shift is part of the chord: on most layouts "+" is Shift+"=", so both zoom in with or without it.
// "Back", "Forward", "ZoomIn" and "ZoomOut" are the mouse's side buttons and Ctrl+wheel.
constexpr std::array kBindings{
    Binding{"F5", false, false, false, WindowAction::Reload},
    Binding{"r", true, false, false, WindowAction::Reload},
    Binding{"F5", false, true, false, WindowAction::ReloadBypassingCache},
    Binding{"F5", true, false, false, WindowAction::ReloadBypassingCache},
    Binding{"r", true, true, false, WindowAction::ReloadBypassingCache},
    Binding{"plus", true, false, false, WindowAction::ZoomIn},
    Binding{"plus", true, true, false, WindowAction::ZoomIn},
    Binding{"equal", true, false, false, WindowAction::ZoomIn},
    Binding{"equal", true, true, false, WindowAction::ZoomIn},
    Binding{"KP_Add", true, false, false, WindowAction::ZoomIn},
    Binding{"ZoomIn", true, false, false, WindowAction::ZoomIn, true},
    Binding{"minus", true, false, false, WindowAction::ZoomOut},
    Binding{"minus", true, true, false, WindowAction::ZoomOut},
    Binding{"KP_Subtract", true, false, false, WindowAction::ZoomOut},
    Binding{"ZoomOut", true, false, false, WindowAction::ZoomOut, true},
    Binding{"0", true, false, false, WindowAction::ZoomReset},
    Binding{"KP_0", true, false, false, WindowAction::ZoomReset},
    Binding{"Left", false, false, true, WindowAction::Back, true},
    Binding{"Back", false, false, false, WindowAction::Back, true},
    Binding{"Right", false, false, true, WindowAction::Forward, true},
    Binding{"Forward", false, false, false, WindowAction::Forward, true},
    Binding{"p", true, false, false, WindowAction::Print},
    Binding{"f", true, false, false, WindowAction::Find},
};

constexpr std::array kZoomSteps{0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

const Binding* binding_for(const KeyChord& chord) {
  const auto found = std::ranges::find_if(kBindings, [&](const Binding& b) {
    return b.key == chord.key && b.ctrl == chord.ctrl && b.shift == chord.shift &&
           b.alt == chord.alt;
  });
  return found != kBindings.end() ? &*found : nullptr;
}

}  // namespace

std::optional<WindowAction> window_action_for(const KeyChord& chord) {
  const Binding* binding = binding_for(chord);
  return binding != nullptr ? std::optional(binding->action) : std::nullopt;
}

double zoom_after(WindowAction action, double zoom) {
  // A level between two steps (a hand-edited file) goes to the next step in its direction.
  constexpr double kSame = 0.001;
  if (action == WindowAction::ZoomIn) {
    const auto next = std::ranges::find_if(kZoomSteps, [&](double s) { return s > zoom + kSame; });
    return next != kZoomSteps.end() ? *next : kZoomSteps.back();
  }
  if (action == WindowAction::ZoomOut) {
    const auto next = std::ranges::find_if(kZoomSteps.rbegin(), kZoomSteps.rend(),
                                           [&](double s) { return s < zoom - kSame; });
    return next != kZoomSteps.rend() ? *next : kZoomSteps.front();
  }
  return 1.0;
}

bool on_window_key(Host& host, std::string_view label, const KeyChord& chord, bool before_page) {
  QOR_ASSERT_UI_THREAD();
  const Binding* binding = binding_for(chord);
  if (label != kMainLabel || binding == nullptr || !host.state ||
      before_page != binding->before_page) {
    return false;
  }
  const WindowAction action = binding->action;
  switch (action) {
    case WindowAction::Reload:
    case WindowAction::ReloadBypassingCache:
      (void)host.shell.reload(label, action == WindowAction::ReloadBypassingCache);
      break;
    case WindowAction::ZoomIn:
    case WindowAction::ZoomOut:
    case WindowAction::ZoomReset: {
      double& zoom = host.state->zoom;
      const double next = zoom_after(action, zoom);
      if (next != zoom) {
        zoom = next;
        (void)host.shell.set_zoom(label, zoom);
        (void)save_zoom(host.state->data_dir, zoom);
      }
      break;
    }
    case WindowAction::Back:
    case WindowAction::Forward:
      (void)host.shell.go_through_history(label, action == WindowAction::Back ? -1 : 1);
      break;
    case WindowAction::Print:
      (void)host.shell.print(label);
      break;
    case WindowAction::Find:
      (void)host.shell.open_find_bar(label);
      break;
  }
  return true;
}

}  // namespace qor
