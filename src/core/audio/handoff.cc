#include "core/audio/handoff.h"

#include "core/audio/relay.h"
#include "core/live/outbox.h"

namespace qor {
namespace {

constexpr std::uint64_t kStateInterval = 600;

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

Json snapshot_copy(AppState& state) {
  return state.music_snapshot.with([](const Json& s) { return s; }).value_or(Json::object());
}

}  // namespace

ThisDevice this_device(AppState& state) {
  return state.settings
      .with([](const DesktopSettings& s) {
        return ThisDevice{s.music_device_id, s.music_device_name};
      })
      .value_or(ThisDevice{"windows", "Windows"});
}

bool route_to_active_device(Host& host, std::string_view action, const Json& fields) {
  const ThisDevice self = this_device(*host.state);
  auto active = host.state->music_snapshot.with(
      [](const Json& snapshot) { return string_member(snapshot, "activeDeviceId"); });
  if (!active || active->empty() || *active == self.id) {
    return false;
  }
  Json command = {{"action", action}};
  for (const auto& [key, value] : fields.items()) {
    command[key] = value;
  }
  send_live(*host.state,
            {{"command", std::move(command)}, {"deviceId", self.id}, {"type", "music:command"}});
  return true;
}

void publish_audio_state(Host& host, const Json& state, bool claim) {
  const std::uint64_t now = host.clock.now_ms();
  const std::uint64_t sent_at = host.state->music_state_sent_at.load();
  const std::uint64_t elapsed = now > sent_at ? now - sent_at : 0;
  if (!claim && elapsed < kStateInterval) {
    return;
  }
  host.state->music_state_sent_at.store(now);
  send_live(*host.state, {{"claim", claim},
                          {"deviceId", this_device(*host.state).id},
                          {"state", state},
                          {"type", "music:state"}});
}

Json add_device_fields(Host& host, Json state) {
  const Json snapshot = snapshot_copy(*host.state);
  const std::string self = this_device(*host.state).id;
  if (!state.is_object()) {
    return state;
  }
  state["activeDeviceId"] = member_or(snapshot, "activeDeviceId", "");
  state["activeDeviceName"] = member_or(snapshot, "activeDeviceName", "");
  state["devices"] = member_or(snapshot, "devices", Json::array());
  state["thisDeviceId"] = self;
  return state;
}

void announce_device(Host& host) {
  const ThisDevice self = this_device(*host.state);
  send_live(*host.state, {{"canPlay", true},
                          {"deviceId", self.id},
                          {"deviceName", self.name},
                          {"deviceType", "windows"},
                          {"type", "music:hello"}});
  send_live(*host.state, {{"type", "music:get"}});
}

void on_music_snapshot(Host& host, const Json& message) {
  (void)host.state->music_snapshot.with([&](Json& snapshot) { snapshot = message; });
  const std::string self = this_device(*host.state).id;
  const std::string active = string_member(message, "activeDeviceId");
  const Json local =
      host.state->last_audio_state.with([](const Json& s) { return s; }).value_or(Json::object());
  Json chosen = local;
  if (!active.empty() && active != self && message.is_object() && message.contains("state")) {
    chosen = message.at("state");
  }
  forward_audio_state(host, chosen);
}

void on_music_command(Host& host, const Json& message) {
  const Json command = member_or(message, "command", nullptr);
  const std::string action = string_member(command, "action");
  AppState& state = *host.state;
  if (action == "play") {
    queue_audio_command(state, "resume", nullptr);
  } else if (action == "toggle") {
    queue_audio_command(state, resolve_toggle_action(state), nullptr);
  } else if (action == "pause" || action == "next" || action == "previous" || action == "stop") {
    queue_audio_command(state, action, nullptr);
  } else if (action == "seek") {
    queue_audio_command(state, "seek", member_or(command, "percent", 0));
  } else if (action == "volume") {
    queue_audio_command(state, "volume", member_or(command, "value", 100));
  } else if (action == "mode") {
    queue_audio_command(state, "mode", command);
  }
}

void on_music_deactivate(Host& host) { queue_audio_command(*host.state, "pause", nullptr); }

void on_music_load(Host& host, const Json& message) {
  if (message.is_object() && message.contains("state")) {
    queue_audio_command(*host.state, "load-state", message.at("state"));
  }
}

Result<Json> transfer_audio_to_device(Host& host, std::string_view device_id) {
  auto id = host.state->settings.with([](const DesktopSettings& s) { return s.music_device_id; });
  if (!id) {
    return fail(id.error());
  }
  send_live(*host.state, {{"autoplay", true},
                          {"deviceId", *id},
                          {"targetDeviceId", device_id},
                          {"type", "music:transfer"}});
  return nullptr;
}

}  // namespace qor
