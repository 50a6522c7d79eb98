/*
 * Connects the login-item port to the stored setting, touching memory only after the entry change
 * succeeded and persisting through save_settings.
 */
#include "core/state/launch_at_login.h"

#include "core/state/app_state.h"
#include "core/state/settings.h"

namespace qor {

Result<void> set_launch_at_login(AppState& state, const Paths& paths, LoginItem& login_item,
                                 bool enabled) {
  const auto executable = paths.executable_path();
  if (!executable) {
    return fail(executable.error());
  }
  const auto outcome = enabled ? login_item.enable(*executable) : login_item.disable();
  if (!outcome) {
    return fail(outcome.error());
  }
  // Only a refused enable fails; a refused disable, such as one with no entry to remove, still
  // records false.
  if (enabled && *outcome == LoginItem::Outcome::Refused) {
    return fail(std::string(kAutostartRegistryFailed));
  }
  // A poisoned lock is reported by save_settings, which takes the lock again.
  (void)state.settings.with([&](DesktopSettings& s) { s.launch_at_login = enabled; });
  return save_settings(state);
}

}  // namespace qor
