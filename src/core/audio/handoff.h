// Playback handoff between the user's devices through the service, as decisions on the last
// device snapshot the service sent and this device: which device a control goes to, which state
// the site sees, what a control from the service does here, and the messages this device sends.
// Pure functions; the relay carries them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

struct ThisDevice {
  std::string id;
  std::string name;
};

// An entry for the player page's queue: {"payload","type"}.
struct PlayerCommand {
  std::string type;
  Json payload;
};

// The "music:command" to send when the snapshot names another device as active; nothing when the
// control is to be played here. The fields join the action in the command.
std::optional<Json> control_for_active_device(const Json& snapshot, const ThisDevice& self,
                                              std::string_view action, const Json& fields);

// The state the site sees after a snapshot: the snapshot's own state while another device plays
// (when it carries one), otherwise the last state of this device's player.
Json state_after_snapshot(const Json& snapshot, const ThisDevice& self, const Json& local_state);

// The state with the snapshot's device fields and this device's id added; non-objects unchanged.
Json with_device_fields(Json state, const Json& snapshot, const ThisDevice& self);

// What a control received from the service does to the local player; nothing for an unknown one.
// `playing` is whether the local player last reported playing (for "toggle").
std::optional<PlayerCommand> player_command_for(const Json& message, bool playing);

// What a "music:load" does: the state to load, when the message carries one.
std::optional<PlayerCommand> player_command_for_load(const Json& message);

// Unclaimed states go out at most once per 600 ms of wall clock; a claim goes out at once.
bool state_due(std::uint64_t now_ms, std::uint64_t last_sent_ms, bool claim);

// The messages this device sends.
Json hello_message(const ThisDevice& self);
Json state_message(const Json& state, bool claim, const ThisDevice& self);
Json transfer_message(const ThisDevice& self, std::string_view target_device_id);

}  // namespace qor
