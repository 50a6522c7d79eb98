#include "platform/gtk/x11_hotkeys.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>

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

bool X11Hotkeys::register_key(MediaKey key, std::function<void()> on_press) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return false;
  }
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const KeyCode code = XKeysymToKeycode(xdisplay, keysym_for(key));
  if (code == 0) {
    return false;
  }
  // Report real presses and releases instead of repeated release/press pairs.
  XkbSetDetectableAutoRepeat(xdisplay, True, nullptr);
  const Window root = DefaultRootWindow(xdisplay);
  gdk_x11_display_error_trap_push(display);
  for (const unsigned mask : kLockMasks) {
    XGrabKey(xdisplay, code, mask, root, False, GrabModeAsync, GrabModeAsync);
  }
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    // Another client holds it (BadAccess): give back whatever part was granted.
    gdk_x11_display_error_trap_push(display);
    for (const unsigned mask : kLockMasks) {
      XUngrabKey(xdisplay, code, mask, root);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return false;
  }
  handlers_[code] = std::move(on_press);
  if (!filtering_) {
    gdk_window_add_filter(nullptr, filter, this);
    filtering_ = true;
  }
  return true;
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
