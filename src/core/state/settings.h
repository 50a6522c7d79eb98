// The settings file "settings.json" in the data directory, and this installation's device
// identity kept in it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/ports/environment.h"
#include "core/util/result.h"

namespace qor {

struct AppState;

struct DesktopSettings {
  bool launch_at_login = false;
  std::string music_device_id;
  std::string music_device_name;
  friend bool operator==(const DesktopSettings&, const DesktopSettings&) = default;
};

inline constexpr std::string_view kSettingsFile = "settings.json";

struct DeviceIdentity {
  std::string id;
  std::string name;
};

// A fresh device id ("windows-" + a random UUID) and the display name "Windows · " + the computer
// name (COMPUTERNAME, or "PC"). Nothing when the system's random source fails.
std::optional<DeviceIdentity> new_device_identity(const Environment& env);

// The settings read from a parsed file: all three keys with their JSON types, or nothing.
std::optional<DesktopSettings> settings_from_json(const Json& value);
// The file's text: the three keys in order, two-space indentation, no trailing newline.
std::string settings_file_text(const DesktopSettings& settings);

// The settings from "settings.json" in data_dir, or launch at login off with a new device
// identity when the file is missing or invalid (the defaults are not written). Nothing when the
// random source fails, which stops start-up.
std::optional<DesktopSettings> load_settings(const std::filesystem::path& data_dir,
                                             const Environment& env);

// Writes "settings.json" from the state's settings. Errors: "settings_lock" when the lock is
// poisoned, otherwise the system's message text.
[[nodiscard]] Result<void> save_settings(AppState& state);

}  // namespace qor
