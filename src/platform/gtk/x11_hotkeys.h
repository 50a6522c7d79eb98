// Media keys as global hotkeys on X11: each key's codes are grabbed on the root window with and
// without Caps Lock and Num Lock. A key another client holds is skipped (the X error is trapped,
// not fatal). Presses run the handler; releases and autorepeat are ignored.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <set>

#include "core/ports/hotkeys.h"

namespace qor::gtk {

class X11Hotkeys final : public Hotkeys {
 public:
  X11Hotkeys() = default;
  ~X11Hotkeys() override;
  X11Hotkeys(const X11Hotkeys&) = delete;
  X11Hotkeys& operator=(const X11Hotkeys&) = delete;

  bool register_key(MediaKey key, std::function<void()> on_press) override;

 private:
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);

  std::map<int, std::function<void()>> handlers_;  // by keycode
  std::set<int> held_;                             // keycodes pressed and not yet released
  bool filtering_ = false;
};

}  // namespace qor::gtk
