// Host: what every command, hook and background task is handed — the platform's ports and the
// shared state. Built by the composition root before the event loop starts and alive until the
// process exits, so tasks posted to the UI thread may hold a pointer to it.
#pragma once

#include <memory>

#include "core/ports/async_runtime.h"
#include "core/ports/clock.h"
#include "core/ports/environment.h"
#include "core/ports/hotkeys.h"
#include "core/ports/launcher.h"
#include "core/ports/login_item.h"
#include "core/ports/notifier.h"
#include "core/ports/opener.h"
#include "core/ports/package_installer.h"
#include "core/ports/paths.h"
#include "core/ports/scheme_registry.h"
#include "core/ports/shell.h"
#include "core/ports/tray.h"
#include "core/ports/ui_dispatcher.h"
#include "core/state/app_state.h"

namespace qor {

struct Host {
  Shell& shell;
  UiDispatcher& ui;
  const Paths& paths;
  const Environment& env;
  const Clock& clock;
  Tray& tray;
  Hotkeys& hotkeys;
  LoginItem& login_item;
  AsyncRuntime& runtime;
  Notifier& notifier;
  Opener& opener;
  SchemeRegistry& schemes;
  Launcher& launcher;
  PackageInstaller& installer;
  // Set by the start-up sequence; empty before it has run.
  std::shared_ptr<AppState> state;
};

}  // namespace qor
