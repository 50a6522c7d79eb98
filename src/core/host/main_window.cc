/*
 * Builds the main window's spec and creates it through the shell, and later swaps its page bridge
 * script when the session token changes. The token is read from host.state each time a script is
 * built, so each rebuild carries whatever token is stored at that moment.
 */
#include "core/host/main_window.h"

#include <boost/url/parse.hpp>

#include "core/context/window_labels.h"
#include "core/host/page_scripts.h"
#include "core/service/build_config.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "core/state/session_store.h"
#include "core/util/ui_thread.h"

namespace qor {

WindowSpec main_window_spec(std::string_view saved_token, double zoom) {
  constexpr Rgba kBackground{0x05, 0x05, 0x05, 0xFF};
  return WindowSpec{
      .label = std::string(kMainLabel),
      .content = RemotePage{service::base_url()},
      .title = std::string(build::kProductName),
      .inner_size = {1320, 860},
      .min_inner_size = Size{980, 640},
      .decorations = false,
      .background = kBackground,
      .visible = true,
      .focused = true,
      .user_agent = service::web_user_agent(),
      .init_script = bridge_script(saved_token),
      .init_script_origins = service::bridge_origins(),
      .zoom = zoom,
  };
}

Result<void> create_main_window(Host& host) {
  const WindowSpec spec = main_window_spec(current_session_token(*host.state), host.state->zoom);
  // Only the root address is checked here; main_window_spec always sets a RemotePage, so std::get
  // cannot throw.
  if (!boost::urls::parse_absolute_uri(std::get<RemotePage>(spec.content).url)) {
    return fail("valid QOR CLUB URL");
  }
  return host.shell.create_window(spec);
}

void refresh_bridge_script(Host& host) {
  QOR_ASSERT_UI_THREAD();
  // Before the main window exists there is nothing to replace; create_main_window builds its
  // script from the token stored at that time.
  if (host.shell.has_window(kMainLabel)) {
    (void)host.shell.set_init_script(kMainLabel, bridge_script(current_session_token(*host.state)));
  }
}

void post_bridge_script_refresh(Host& host) {
  // The lambda holds host by reference, so the Host must outlive the posted task; the token is
  // read when the task runs, not when it is posted.
  host.ui.post([&host] { refresh_bridge_script(host); });
}

}  // namespace qor
