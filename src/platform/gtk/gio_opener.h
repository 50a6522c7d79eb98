// The system opener on Linux desktops: GIO's default handler for the address's scheme (through
// the desktop portal inside a sandbox). UI thread.
#pragma once

#include "core/ports/opener.h"

namespace qor::gtk {

class GioOpener final : public Opener {
 public:
  // Fails with GLib's message when no handler takes the address.
  Result<void> open(std::string_view url) override;
};

}  // namespace qor::gtk
