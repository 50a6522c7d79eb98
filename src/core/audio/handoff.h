// Playback handoff between the user's devices through the service: this client announces itself,
// follows the service's device snapshots, sends controls to whichever device is active, publishes
// its own state (claiming the active role when playback starts here), and executes the controls,
// deactivations and takeovers the service sends it. Any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/host/host.h"

namespace qor {

struct ThisDevice {
  std::string id;
  std::string name;
};

// This installation's id and name from the settings; ("windows", "Windows") when the settings
// lock is poisoned.
ThisDevice this_device(AppState& state);

// Sends the control to the active device when the last snapshot names another one, and answers
// true; answers false when it is to be played here.
bool route_to_active_device(Host& host, std::string_view action, const Json& fields);

// Sends "music:state", at most once per 600 ms unless the report claims the active role.
void publish_audio_state(Host& host, const Json& state, bool claim);

// The state with the snapshot's device fields and this device's id added; non-objects unchanged.
Json add_device_fields(Host& host, Json state);

// Received from the service.
void announce_device(Host& host);
void on_music_snapshot(Host& host, const Json& message);
void on_music_command(Host& host, const Json& message);
void on_music_deactivate(Host& host);
void on_music_load(Host& host, const Json& message);

// Asks the service to move playback to another device. UI thread. Errors: "settings_lock".
Result<Json> transfer_audio_to_device(Host& host, std::string_view device_id);

}  // namespace qor
