// The client's embedded pages, served from the compiled-in resource bundle on a scheme of their
// own ("qor-asset://localhost/<file>"). The scheme is secure (https pages may call into it) and
// display-isolated (no outside page can frame an asset page).
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace qor::gtk {

// Makes the compiled-in bundle (pages, icon) reachable; once per process, before any use.
void register_embedded_assets();

// The application icon in the bundle (a PNG): the windows' and the tray's picture.
inline constexpr char kAppIconResource[] = "/club/qor/desktop/assets/icon.png";

void register_asset_scheme(WebKitWebContext* context);

// "qor-asset://localhost/" + file.
std::string asset_url(std::string_view file);

}  // namespace qor::gtk
