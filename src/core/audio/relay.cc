#include "core/audio/relay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/context/main_window.h"
#include "core/context/window_labels.h"
#include "core/state/live_outbox.h"
#include "core/util/bounded_queue.h"

namespace qor {
namespace {

// The longest the player's call for commands is held open while none is queued.
constexpr auto kHoldBound = std::chrono::seconds(30);

double clamp_percent(double value) { return std::clamp(value, 0.0, 100.0); }

std::string valid_repeat(std::string_view repeat) {
  return repeat == "all" || repeat == "one" ? std::string(repeat) : "off";
}

Result<void> set_claim_pending(AppState& state) {
  return state.audio_claim_pending.with([](bool& pending) { pending = true; });
}

Json snapshot_copy(AppState& state) {
  return state.music_snapshot.with([](const Json& s) { return s; }).value_or(Json::object());
}

void queue(AppState& state, std::optional<PlayerCommand> command) {
  if (command) {
    queue_audio_command(state, command->type, std::move(command->payload));
  }
}

// What was queued to load or steer playback is void once it starts anew; the volume and the
// repeat and shuffle modes are the player's own and outlive it.
bool starts_playback(std::string_view type) {
  return type == "play" || type == "queue" || type == "load-state";
}

bool is_player_setting(const Json& command) {
  const auto type = command.find("type");
  return type != command.end() && (*type == "volume" || *type == "mode");
}

Json drain(AudioCommandQueue& queue) {
  Json taken = Json::array();
  for (auto& command : queue.commands) {
    taken.push_back(std::move(command));
  }
  queue.commands.clear();
  return taken;
}

}  // namespace

ThisDevice this_device(AppState& state) {
  return state.settings
      .with([](const DesktopSettings& s) {
        return ThisDevice{s.music_device_id, s.music_device_name};
      })
      .value_or(ThisDevice{"windows", "Windows"});
}

WindowSpec audio_window_spec() {
  return WindowSpec{
      .label = std::string(kAudioLabel),
      .content = AssetPage{"audio.html"},
      .title = "QOR CLUB Audio",
      .inner_size = {320, 180},
      .background = Rgba{0x05, 0x05, 0x05, 0xFF},
      .visible = false,
      .focused = false,
      .background_timers = true,
  };
}

void queue_audio_command(AppState& state, std::string_view type, Json payload) {
  const bool starts = starts_playback(type);
  Json command = {{"payload", std::move(payload)}, {"type", type}};
  std::function<void(Json)> waiting;
  Json taken;
  (void)state.audio_commands.with([&](AudioCommandQueue& queue) {
    push_bounded(queue.commands, std::move(command), AudioCommandQueue::kLimit,
                 [starts](const Json& queued) { return starts && !is_player_setting(queued); });
    if (queue.waiting) {
      waiting = std::exchange(queue.waiting, nullptr);
      taken = drain(queue);
    }
  });
  if (waiting) {
    waiting(std::move(taken));
  }
}

std::string resolve_toggle_action(AppState& state) {
  const bool playing = state.last_audio_state
                           .with([](const Json& last) {
                             const auto it = last.is_object() ? last.find("isPlaying") : last.end();
                             return it != last.end() && it->is_boolean() && it->get<bool>();
                           })
                           .value_or(false);
  return playing ? "pause" : "resume";
}

void run_audio_action(Host& host, std::string_view action) {
  const std::string resolved =
      action == "toggle" ? resolve_toggle_action(*host.state) : std::string(action);
  if (!route_to_active_device(host, resolved, Json::object())) {
    queue_audio_command(*host.state, resolved, nullptr);
  }
}

bool route_to_active_device(Host& host, std::string_view action, const Json& fields) {
  auto message = control_for_active_device(snapshot_copy(*host.state), this_device(*host.state),
                                           action, fields);
  if (!message) {
    return false;
  }
  send_live(*host.state, std::move(*message));
  return true;
}

void publish_audio_state(Host& host, const Json& state, bool claim) {
  const std::uint64_t now = host.clock.now_ms();
  if (!state_due(now, host.state->music_state_sent_at.load(), claim)) {
    return;
  }
  host.state->music_state_sent_at.store(now);
  send_live(*host.state, state_message(state, claim, this_device(*host.state)));
}

void forward_audio_state(Host& host, const Json& state) {
  const Json shown =
      with_device_fields(state, snapshot_copy(*host.state), this_device(*host.state));
  run_in_main_page(host,
                   "window.onAndroidAudioState&&window.onAndroidAudioState(" + shown.dump() + ");");
}

void announce_device(Host& host) {
  send_live(*host.state, hello_message(this_device(*host.state)));
  send_live(*host.state, {{"type", "music:get"}});
}

void on_music_snapshot(Host& host, const Json& message) {
  (void)host.state->music_snapshot.with([&](Json& snapshot) { snapshot = message; });
  const Json local =
      host.state->last_audio_state.with([](const Json& s) { return s; }).value_or(Json::object());
  forward_audio_state(host, state_after_snapshot(message, this_device(*host.state), local));
}

void on_music_command(Host& host, const Json& message) {
  const bool playing = resolve_toggle_action(*host.state) == "pause";
  queue(*host.state, player_command_for(message, playing));
}

void on_music_deactivate(Host& host) { queue_audio_command(*host.state, "pause", nullptr); }

void on_music_load(Host& host, const Json& message) {
  queue(*host.state, player_command_for_load(message));
}

Result<Json> transfer_audio_to_device(Host& host, std::string_view device_id) {
  auto id = host.state->settings.with([](const DesktopSettings& s) { return s.music_device_id; });
  if (!id) {
    return fail(id.error());
  }
  send_live(*host.state, transfer_message(ThisDevice{*id, {}}, device_id));
  return nullptr;
}

Result<Json> play_audio(Host& host, Json track) {
  if (auto claimed = set_claim_pending(*host.state); !claimed) {
    return fail(claimed.error());
  }
  queue_audio_command(*host.state, "play", std::move(track));
  return nullptr;
}

Result<Json> play_audio_queue(Host& host, std::string queue_json, std::int64_t index) {
  if (auto claimed = set_claim_pending(*host.state); !claimed) {
    return fail(claimed.error());
  }
  queue_audio_command(*host.state, "queue",
                      {{"index", index}, {"queueJson", std::move(queue_json)}});
  return nullptr;
}

Result<Json> update_audio_queue(Host& host, std::string queue_json, std::int64_t index) {
  queue_audio_command(*host.state, "update-queue",
                      {{"index", index}, {"queueJson", std::move(queue_json)}});
  return nullptr;
}

Result<Json> audio_control(Host& host, std::string_view action) {
  static constexpr std::array<std::string_view, 5> kActions = {"pause", "resume", "next",
                                                               "previous", "stop"};
  if (std::ranges::find(kActions, action) == kActions.end()) {
    return fail("invalid_audio_action");
  }
  run_audio_action(host, action);
  return nullptr;
}

Result<Json> audio_seek(Host& host, double percent) {
  const double value = clamp_percent(percent);
  if (!route_to_active_device(host, "seek", {{"percent", value}})) {
    queue_audio_command(*host.state, "seek", value);
  }
  return nullptr;
}

Result<Json> audio_volume(Host& host, double percent) {
  const double value = clamp_percent(percent);
  if (!route_to_active_device(host, "volume", {{"value", value}})) {
    queue_audio_command(*host.state, "volume", value);
  }
  return nullptr;
}

Result<Json> audio_mode(Host& host, bool shuffle, std::string_view repeat) {
  const Json mode = {{"repeat", valid_repeat(repeat)}, {"shuffle", shuffle}};
  if (!route_to_active_device(host, "mode", mode)) {
    queue_audio_command(*host.state, "mode", mode);
  }
  return nullptr;
}

void take_audio_commands(Host& host, std::function<void(Result<Json>)> answer) {
  std::function<void(Json)> replaced;
  Json taken;
  // The hold's number; nothing when queued commands answer the call at once.
  auto hold = host.state->audio_commands.with(
      [&](AudioCommandQueue& queue) -> std::optional<std::uint64_t> {
        if (!queue.commands.empty()) {
          taken = drain(queue);
          return std::nullopt;
        }
        replaced =
            std::exchange(queue.waiting, [answer](Json commands) { answer(std::move(commands)); });
        return ++queue.held;
      });
  if (!hold) {
    answer(fail(hold.error()));
    return;
  }
  if (replaced) {
    replaced(Json::array());
  }
  if (!*hold) {
    answer(std::move(taken));
    return;
  }
  host.runtime.run_after(kHoldBound, [&host, hold = **hold] {
    std::function<void(Json)> expired;
    (void)host.state->audio_commands.with([&](AudioCommandQueue& queue) {
      if (queue.held == hold) {
        expired = std::exchange(queue.waiting, nullptr);
      }
    });
    if (expired) {
      expired(Json::array());
    }
  });
}

Result<Json> report_audio_state(Host& host, Json audio_state) {
  AppState& state = *host.state;
  if (auto stored = state.last_audio_state.with([&](Json& last) { last = audio_state; }); !stored) {
    return fail(stored.error());
  }
  const bool active = audio_state.is_object() && audio_state.contains("active") &&
                      audio_state["active"].is_boolean() && audio_state["active"].get<bool>();
  auto claim = state.audio_claim_pending.with([&](bool& pending) {
    const bool claims = active && pending;
    if (claims) {
      pending = false;
    }
    return claims;
  });
  if (!claim) {
    return fail(claim.error());
  }
  publish_audio_state(host, audio_state, *claim);
  forward_audio_state(host, audio_state);
  return nullptr;
}

}  // namespace qor
