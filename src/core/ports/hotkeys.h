// System-wide hotkeys for the keyboard's media keys. UI thread.
#pragma once

#include <functional>

namespace qor {

enum class MediaKey { PlayPause, Next, Previous, Stop };

class Hotkeys {
 public:
  virtual ~Hotkeys() = default;
  // Registers the key without modifiers; the handler runs on presses only (never on releases or
  // autorepeat). False when the key cannot be had, for example while another program holds it.
  virtual bool register_key(MediaKey key, std::function<void()> on_press) = 0;
};

}  // namespace qor
