#include "platform/gtk/x11_hotkeys.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace qor::gtk {
namespace {

KeySym keysym_for(MediaKey key) {
  switch (key) {
    case MediaKey::PlayPause:
      return XF86XK_AudioPlay;
    case MediaKey::Next:
      return XF86XK_AudioNext;
    case MediaKey::Previous:
      return XF86XK_AudioPrev;
    case MediaKey::Stop:
      return XF86XK_AudioStop;
  }
  return NoSymbol;
}

// Caps Lock and Num Lock (Mod2 on common layouts) must not keep a grab from matching.
constexpr std::array<unsigned, 4> kLockMasks = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

X11Hotkeys::~X11Hotkeys() {
  if (filtering_) {
    gdk_window_remove_filter(nullptr, filter, this);
  }
}

std::vector<unsigned char> keycodes_for(unsigned long symbol, int first_keycode, int per_keycode,
                                        std::span<const unsigned long> mapping) {
  static_assert(std::is_same_v<KeySym, unsigned long> && std::is_same_v<KeyCode, unsigned char>);
  std::vector<unsigned char> codes;
  if (symbol == NoSymbol || per_keycode <= 0) {
    return codes;
  }
  // Column 0 is what a press without modifiers in the first group gives. A keycode that has the
  // symbol only on another level or group types something else there, and a grab would take it.
  for (std::size_t at = 0; at + per_keycode <= mapping.size(); at += per_keycode) {
    if (mapping[at] == symbol) {
      codes.push_back(static_cast<KeyCode>(first_keycode + at / per_keycode));
    }
  }
  return codes;
}

namespace {

// The keycodes of `symbol` in the server's current keyboard mapping.
std::vector<KeyCode> mapped_keycodes(Display* display, KeySym symbol) {
  int first = 0;
  int last = 0;
  XDisplayKeycodes(display, &first, &last);
  int per_keycode = 0;
  KeySym* mapping =
      XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
  if (mapping == nullptr) {
    return {};
  }
  auto codes =
      keycodes_for(symbol, first, per_keycode,
                   std::span<const KeySym>(mapping, static_cast<std::size_t>(last - first + 1) *
                                                        static_cast<std::size_t>(per_keycode)));
  XFree(mapping);
  return codes;
}

}  // namespace

bool X11Hotkeys::register_key(MediaKey key, std::function<void()> on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    if (!std::exchange(said_not_x11_, true)) {
      std::fprintf(stderr,
                   "the media keys cannot be grabbed outside X11: they are left to the desktop's "
                   "media controls (MPRIS)\n");
    }
    return false;
  }
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  // Report real presses and releases instead of repeated release/press pairs.
  XkbSetDetectableAutoRepeat(xdisplay, True, nullptr);
  const Window root = DefaultRootWindow(xdisplay);
  bool registered = false;
  for (const KeyCode code : mapped_keycodes(xdisplay, keysym_for(key))) {
    gdk_x11_display_error_trap_push(display);
    for (const unsigned mask : kLockMasks) {
      XGrabKey(xdisplay, code, mask, root, False, GrabModeAsync, GrabModeAsync);
    }
    if (gdk_x11_display_error_trap_pop(display) != 0) {
      // Another client holds this keycode (BadAccess): give back whatever part was granted.
      gdk_x11_display_error_trap_push(display);
      for (const unsigned mask : kLockMasks) {
        XUngrabKey(xdisplay, code, mask, root);
      }
      gdk_x11_display_error_trap_pop_ignored(display);
      continue;
    }
    handlers_[code] = on_press;
    registered = true;
  }
  if (registered && !filtering_) {
    gdk_window_add_filter(nullptr, filter, this);
    filtering_ = true;
  }
  return registered;
}

GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent* /*event*/, gpointer self) {
  auto* hotkeys = static_cast<X11Hotkeys*>(self);
  const auto* e = static_cast<XEvent*>(xevent);
  if (e->type != KeyPress && e->type != KeyRelease) {
    return GDK_FILTER_CONTINUE;
  }
  const int code = static_cast<int>(e->xkey.keycode);
  const auto handler = hotkeys->handlers_.find(code);
  if (handler == hotkeys->handlers_.end()) {
    return GDK_FILTER_CONTINUE;
  }
  if (e->type == KeyRelease) {
    hotkeys->held_.erase(code);
  } else if (hotkeys->held_.insert(code).second) {
    handler->second();
  }
  return GDK_FILTER_REMOVE;
}

}  // namespace qor::gtk
