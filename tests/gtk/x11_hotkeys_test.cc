#include "platform/gtk/x11_hotkeys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <vector>

namespace qor::gtk {
namespace {

using KeySym = unsigned long;

TEST(X11HotkeysTest, KeycodesForFindsEveryKeycodeGivingTheSymbolUnshifted) {
  constexpr KeySym kPlay = XF86XK_AudioPlay;
  constexpr KeySym kNone = 0;  // NoSymbol
  // Four symbols per keycode from keycode 8 on: group one unshifted and shifted, then group two.
  const std::vector<KeySym> mapping = {
      XK_a,  XK_A,  XK_a,  XK_A,   // 8
      kPlay, kNone, kPlay, kNone,  // 9: the media key
      XK_b,  kPlay, XK_b,  XK_B,   // 10: only with Shift, types "b" unshifted
      XK_c,  XK_C,  kPlay, kNone,  // 11: only in the second group, types "c"
      kPlay, kPlay, kNone, kNone,  // 12: a second media key
  };
  struct Case {
    const char* name;
    KeySym symbol;
    int first;
    int per_keycode;
    std::vector<KeySym> mapping;
    std::vector<unsigned char> want;
  };
  const Case cases[] = {
      {"every keycode of the symbol", kPlay, 8, 4, mapping, {9, 12}},
      {"offset by the first keycode", kPlay, 100, 4, mapping, {101, 104}},
      {"two symbols per keycode", kPlay, 8, 2, {XK_a, kPlay, kPlay, XK_b}, {9}},
      {"one symbol per keycode", kPlay, 8, 1, {XK_a, kPlay, kPlay}, {9, 10}},
      {"unmapped symbol", XF86XK_AudioStop, 8, 4, mapping, {}},
      {"kNone matches nothing", kNone, 8, 4, mapping, {}},
      {"no symbols per keycode", kPlay, 8, 0, mapping, {}},
      {"a partial last keycode is ignored", kPlay, 8, 4, {XK_a, XK_A, XK_a, XK_A, kPlay}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keycodes_for(c.symbol, c.first, c.per_keycode, c.mapping), c.want);
  }
}

}  // namespace
}  // namespace qor::gtk
