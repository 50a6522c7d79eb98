/*
 * Title-bar commands: each runs one shell operation on the calling window and turns it into a
 * command result, null on success or the shell's error text. Toggling reads the maximised state
 * before choosing.
 */
#include "core/commands/window_commands.h"

#include "core/audio/relay.h"
#include "core/context/main_window.h"
#include "core/context/offline_page.h"

namespace qor {
namespace {

Result<Json> done(Result<void> operation) {
  if (!operation) {
    return fail(operation.error());
  }
  return nullptr;
}

}  // namespace

Result<Json> window_start_drag(Host& host, std::string_view label) {
  return done(host.shell.start_drag(label));
}

Result<Json> window_minimize(Host& host, std::string_view label) {
  return done(host.shell.minimize(label));
}

Result<Json> window_toggle_maximize(Host& host, std::string_view label) {
  auto maximized = host.shell.is_maximized(label);
  if (!maximized) {
    return fail(maximized.error());
  }
  return done(*maximized ? host.shell.unmaximize(label) : host.shell.maximize(label));
}

Result<Json> window_hide(Host& host, std::string_view /*label*/) {
  // Only the main window may call it.
  auto away = put_main_window_away(host);
  // Only a hide or minimise that succeeded lets the player go; a failed one leaves it playing, and
  // its error becomes the reply.
  if (away) {
    let_player_go_with_hidden_window(host);
  }
  return done(std::move(away));
}

Result<Json> retry_connection(Host& host, std::string_view /*label*/) {
  retry_offline_now(host);
  return nullptr;
}

}  // namespace qor
