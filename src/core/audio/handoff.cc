/*
 * Builds the JSON messages and player-queue entries for playback handoff, from the service's
 * device snapshot and this device's id and name. Every function is pure: it reads the snapshot,
 * message or state it is given and returns a new value. The test for "another device is active"
 * decides both where a control goes and which state the site sees. The relay calls these and sends
 * or queues their results.
 */
#include "core/audio/handoff.h"

namespace qor {
namespace {

// Milliseconds between unclaimed state messages.
constexpr std::uint64_t kStateInterval = 600;

// Returns an empty string when the object is not an object, lacks the key, or holds a non-string
// there; callers treat empty as absent.
std::string string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) {
    return {};
  }
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A copy of the object's member, or the fallback when it has none (or is no object).
Json member_or(const Json& object, std::string_view key, const Json& fallback) {
  const auto it = object.is_object() ? object.find(key) : object.end();
  return it != object.end() ? *it : fallback;
}

// An empty or missing activeDeviceId means no device is active, so controls stay on this device.
bool another_device_active(const Json& snapshot, const ThisDevice& self) {
  const std::string active = string_member(snapshot, "activeDeviceId");
  return !active.empty() && active != self.id;
}

}  // namespace

std::optional<Json> control_for_active_device(const Json& snapshot, const ThisDevice& self,
                                              std::string_view action, const Json& fields) {
  if (!another_device_active(snapshot, self)) {
    return std::nullopt;
  }
  // Each field is copied over the action key by key, so {"percent": 40} with "seek" gives
  // {"action":"seek","percent":40}. A field named "action" would replace the action.
  Json command = {{"action", action}};
  for (const auto& [key, value] : fields.items()) {
    command[key] = value;
  }
  return Json{{"command", std::move(command)}, {"deviceId", self.id}, {"type", "music:command"}};
}

Json state_after_snapshot(const Json& snapshot, const ThisDevice& self, const Json& local_state) {
  // Another active device whose snapshot has no "state" still falls back to the local state.
  if (another_device_active(snapshot, self) && snapshot.contains("state")) {
    return snapshot.at("state");
  }
  return local_state;
}

Json with_device_fields(Json state, const Json& snapshot, const ThisDevice& self) {
  if (!state.is_object()) {
    return state;
  }
  // Missing snapshot fields become "" or [], so the page always finds these keys.
  state["activeDeviceId"] = member_or(snapshot, "activeDeviceId", "");
  state["activeDeviceName"] = member_or(snapshot, "activeDeviceName", "");
  state["devices"] = member_or(snapshot, "devices", Json::array());
  state["thisDeviceId"] = self.id;
  return state;
}

std::optional<PlayerCommand> player_command_for(const Json& message, bool playing) {
  // A message that is not an object, or has no command, yields null. string_member then returns
  // "", which matches no action and gives nullopt.
  const Json command = member_or(message, "command", nullptr);
  const std::string action = string_member(command, "action");
  // "play" resumes rather than starting anew. "toggle" picks pause or resume from the last
  // reported playing flag.
  if (action == "play") {
    return PlayerCommand{"resume", nullptr};
  }
  if (action == "toggle") {
    return PlayerCommand{playing ? "pause" : "resume", nullptr};
  }
  if (action == "pause" || action == "next" || action == "previous" || action == "stop") {
    return PlayerCommand{action, nullptr};
  }
  if (action == "seek") {
    // Defaults apply when the member is missing: seek to 0 percent, volume 100. Mode forwards the
    // whole command object, including its action.
    return PlayerCommand{"seek", member_or(command, "percent", 0)};
  }
  if (action == "volume") {
    return PlayerCommand{"volume", member_or(command, "value", 100)};
  }
  if (action == "mode") {
    return PlayerCommand{"mode", command};
  }
  return std::nullopt;
}

std::optional<PlayerCommand> player_command_for_load(const Json& message) {
  if (message.is_object() && message.contains("state")) {
    return PlayerCommand{"load-state", message.at("state")};
  }
  return std::nullopt;
}

bool state_due(std::uint64_t now_ms, std::uint64_t last_sent_ms, bool claim) {
  // If the clock steps back, elapsed is clamped to 0 rather than wrapping. With last 500, now 1000
  // is not due (500 < 600) and now 1100 is due.
  const std::uint64_t elapsed = now_ms > last_sent_ms ? now_ms - last_sent_ms : 0;
  return claim || elapsed >= kStateInterval;
}

Json hello_message(const ThisDevice& self) {
  return {{"canPlay", true},
          {"deviceId", self.id},
          {"deviceName", self.name},
          {"deviceType", "windows"},
          {"type", "music:hello"}};
}

Json state_message(const Json& state, bool claim, const ThisDevice& self) {
  return {{"claim", claim}, {"deviceId", self.id}, {"state", state}, {"type", "music:state"}};
}

Json transfer_message(const ThisDevice& self, std::string_view target_device_id) {
  return {{"autoplay", true},
          {"deviceId", self.id},
          {"targetDeviceId", target_device_id},
          {"type", "music:transfer"}};
}

}  // namespace qor
