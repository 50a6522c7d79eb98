/*
 * Converts between settings.json and DesktopSettings: load_settings falls back to defaults with a
 * fresh device identity, while save_settings snapshots the settings under the lock and writes them
 * outside it.
 */
#include "core/state/settings.h"

#include <system_error>

#include "core/state/app_state.h"
#include "core/util/json_file.h"
#include "core/util/random.h"

namespace qor {

std::optional<DeviceIdentity> new_device_identity(const Environment& env) {
  auto uuid = new_uuid_v4();
  if (!uuid) {
    return std::nullopt;
  }
  const std::string computer = env.get("COMPUTERNAME").value_or("PC");
  // For example, COMPUTERNAME "DESK" gives the name "Windows · DESK" and an id of "windows-"
  // followed by the UUID.
  return DeviceIdentity{"windows-" + *uuid, "Windows · " + computer};
}

std::optional<DesktopSettings> settings_from_json(const Json& value) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  const auto launch = value.find("launchAtLogin");
  const auto id = value.find("musicDeviceId");
  const auto name = value.find("musicDeviceName");
  // A missing key or a wrong type rejects the whole file rather than defaulting that one field.
  if (launch == value.end() || id == value.end() || name == value.end() || !launch->is_boolean() ||
      !id->is_string() || !name->is_string()) {
    return std::nullopt;
  }
  return DesktopSettings{launch->get<bool>(), id->get<std::string>(), name->get<std::string>()};
}

std::string settings_file_text(const DesktopSettings& settings) {
  return to_file_text(Json{{"launchAtLogin", settings.launch_at_login},
                           {"musicDeviceId", settings.music_device_id},
                           {"musicDeviceName", settings.music_device_name}});
}

std::optional<DesktopSettings> load_settings(const std::filesystem::path& data_dir,
                                             const Environment& env) {
  // Repeated keys are refused here, unlike in session.json.
  if (const auto file = load_json_file(data_dir / kSettingsFile, RepeatedKeys::Refused)) {
    if (auto settings = settings_from_json(*file)) {
      return settings;
    }
  }
  // Reached for a missing, unreadable or invalid file alike; each start then makes a new identity
  // until settings are saved.
  auto identity = new_device_identity(env);
  if (!identity) {
    return std::nullopt;
  }
  return DesktopSettings{false, std::move(identity->id), std::move(identity->name)};
}

Result<void> save_settings(AppState& state) {
  // Copying the settings out keeps the lock unheld during the directory creation and the file
  // write.
  auto copy = state.settings.with([](const DesktopSettings& s) { return s; });
  if (!copy) {
    return fail(copy.error());
  }
  std::error_code error;
  std::filesystem::create_directories(state.data_dir, error);
  if (error) {
    return fail(error.message());
  }
  return write_file_atomically(state.data_dir / kSettingsFile, settings_file_text(*copy));
}

}  // namespace qor
