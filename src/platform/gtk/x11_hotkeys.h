// Media keys as global hotkeys on X11: every keycode that gives the key's symbol is grabbed on the
// root window with and without Caps Lock and Num Lock. A keycode another client holds is skipped
// (the X error is trapped, not fatal); a key counts as registered when one of its keycodes is.
// Presses run the handler; releases and autorepeat are ignored. Outside X11 no key can be had: a
// line on stderr says so once, the desktop's media controls reaching the player page instead.
#pragma once

#include <gdk/gdk.h>

#include <functional>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "core/ports/hotkeys.h"

namespace qor::gtk {

// The keycodes whose unshifted symbol in the first group is `symbol`, in ascending
// order. `mapping` is the keyboard mapping as XGetKeyboardMapping gives it: `per_keycode` symbols
// for each keycode from `first_keycode` on. Xlib's KeySym and KeyCode are spelt out as the
// unsigned long and unsigned char they are, to keep X11's macros (None, Status, …) out of
// includers.
std::vector<unsigned char> keycodes_for(unsigned long symbol, int first_keycode, int per_keycode,
                                        std::span<const unsigned long> mapping);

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
  bool said_not_x11_ = false;
};

}  // namespace qor::gtk
