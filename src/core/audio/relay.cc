#include "core/audio/relay.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/context/main_window.h"
#include "core/context/window_labels.h"
#include "core/service/build_config.h"
#include "core/state/live_outbox.h"
#include "core/util/bounded_queue.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

// The longest the player's call for commands is held open while none is queued.
constexpr auto kHoldBound = std::chrono::seconds(30);
// How long the player stays once nothing plays; demo and test builds take another wait from
// QOR_DEV_PLAYER_IDLE_S.
constexpr auto kPlayerIdleWait = std::chrono::minutes(2);
// The same text for every state, so the page's engine reads it once.
constexpr std::string_view kForwardAudioState =
    "window.onAndroidAudioState&&window.onAndroidAudioState(JSON.parse(json));";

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

// Pausing, stopping and the player's settings have nothing to act on in a player that does not
// exist: they wait in the queue for the next one, which a command that plays, loads or steers
// makes.
bool wakes_player(std::string_view type) {
  return type != "pause" && type != "stop" && type != "volume" && type != "mode";
}

// What a player made ahead for the shown window reports before a command that would have made it
// — that nothing plays, or the place the last player left, with the settings queued meanwhile —
// the site and the service heard from the last player or will hear from this one: it is kept, and
// told nobody. UI thread.
void note_player_asked(Host& host) { host.state->player_made_ahead = false; }

bool reports_nothing_new(Host& host) { return host.state->player_made_ahead; }

// Queues the command for the player page, and makes the page when the command needs it.
void to_player(Host& host, std::string_view type, Json payload) {
  queue_audio_command(*host.state, type, std::move(payload));
  if (wakes_player(type)) {
    host.ui.post([&host] {
      note_player_asked(host);
      open_player(host);
    });
  }
}

void queue(Host& host, std::optional<PlayerCommand> command) {
  if (command) {
    to_player(host, command->type, std::move(command->payload));
  }
}

std::chrono::milliseconds player_idle_wait(const Environment& env) {
  if (build::kDevBuild) {
    if (const auto seconds = env.get("QOR_DEV_PLAYER_IDLE_S")) {
      try {
        return std::chrono::seconds(std::stoi(*seconds));
      } catch (const std::exception&) {
        // Not a number: the usual wait.
      }
    }
  }
  return kPlayerIdleWait;
}

bool is_playing(const Json& state) {
  const auto it = state.is_object() ? state.find("isPlaying") : state.end();
  return it != state.end() && it->is_boolean() && it->get<bool>();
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

// Only the last of these counts, so a queued one is void once another comes: a volume drag or a
// run of pauses waiting for a player that does not exist takes one entry, not the whole bound.
bool coalesces(std::string_view type) {
  return type == "volume" || type == "mode" || type == "pause" || type == "stop";
}

bool has_type(const Json& command, std::string_view type) {
  const auto it = command.find("type");
  return it != command.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

bool is_empty(const AudioCommandQueue& queue) {
  return !queue.saved_place && queue.commands.empty();
}

// The saved place first: it was saved before anything now queued.
Json drain(AudioCommandQueue& queue) {
  Json taken = Json::array();
  if (queue.saved_place) {
    taken.push_back(std::move(*queue.saved_place));
    queue.saved_place.reset();
  }
  for (auto& command : queue.commands) {
    taken.push_back(std::move(command));
  }
  queue.commands.clear();
  return taken;
}

// Keeps the paused state of a closed player for the next one, which resumes from there.
void save_place(AppState& state, Json paused) {
  Json command = {{"payload", std::move(paused)}, {"type", "load-state"}};
  std::function<void(Json)> waiting;
  Json taken;
  (void)state.audio_commands.with([&](AudioCommandQueue& queue) {
    queue.saved_place = std::move(command);
    if (queue.waiting) {
      waiting = std::exchange(queue.waiting, nullptr);
      taken = drain(queue);
    }
  });
  if (waiting) {
    waiting(std::move(taken));
  }
}

void close_idle_player(Host& host, std::uint64_t timer);

void arm_idle_close(Host& host) {
  const std::uint64_t timer = ++host.state->player_idle.timer;
  host.runtime.run_after(player_idle_wait(host.env), [&host, timer] {
    host.ui.post([&host, timer] { close_idle_player(host, timer); });
  });
}

// The player goes once it has been idle for the wait, with no toast open (they share its web
// process) and no command waiting for it; otherwise it is looked at again a wait later. What it
// held is queued for the next player as a paused load, so a later "resume" goes on from there.
void close_idle_player(Host& host, std::uint64_t timer) {
  PlayerIdle& idle = host.state->player_idle;
  if (timer != idle.timer || !idle.armed || !host.shell.has_window(kAudioLabel)) {
    return;
  }
  // A shown window keeps its player for the next play; hiding it starts the wait again.
  if (host.state->main_window_shown) {
    return;
  }
  const bool toasts_open =
      host.state->toasts.with([](const ToastRegistry& t) { return !t.order.empty(); })
          .value_or(true);
  const bool commands_waiting =
      host.state->audio_commands.with([](const AudioCommandQueue& q) { return !is_empty(q); })
          .value_or(true);
  Json last =
      host.state->last_audio_state.with([](const Json& s) { return s; }).value_or(Json::object());
  if (toasts_open || commands_waiting || is_playing(last)) {
    arm_idle_close(host);
    return;
  }
  idle.armed = false;
  (void)host.shell.close(kAudioLabel);
  // The window is away: what the player held goes back to the system at once.
  host.shell.give_back_free_memory();
  // The closed page's call for commands is answered now, so the next player takes what follows.
  std::function<void(Json)> held;
  (void)host.state->audio_commands.with([&](AudioCommandQueue& queue) {
    held = std::exchange(queue.waiting, nullptr);
    ++queue.held;
  });
  if (held) {
    held(Json::array());
  }
  if (last.is_object() && last.value("active", false) == true) {
    last["isPlaying"] = false;
    save_place(*host.state, std::move(last));
  }
}

// Reports that nothing plays arm the idle close once; a report that something plays disarms it.
void watch_player_idle(Host& host, bool playing) {
  PlayerIdle& idle = host.state->player_idle;
  if (playing) {
    if (std::exchange(idle.armed, false)) {
      ++idle.timer;
    }
    return;
  }
  if (!std::exchange(idle.armed, true)) {
    arm_idle_close(host);
  }
}

}  // namespace

ThisDevice this_device(AppState& state) {
  return state.settings
      .with([](const DesktopSettings& s) {
        return ThisDevice{s.music_device_id, s.music_device_name};
      })
      .value_or(ThisDevice{"windows", "Windows"});
}

void open_player(Host& host) {
  QOR_ASSERT_UI_THREAD();
  if (host.state && !host.shell.has_window(kAudioLabel) &&
      host.shell.create_window(audio_window_spec())) {
    // A player made for nothing it can play goes again like an idle one.
    watch_player_idle(host, false);
  }
}

void keep_player_for_shown_window(Host& host) {
  QOR_ASSERT_UI_THREAD();
  host.state->main_window_shown = true;
  // Not while the first page loads: its web process and the player's would compete for the
  // machine.
  if (host.state->startup_finished && !host.shell.has_window(kAudioLabel)) {
    open_player(host);
    host.state->player_made_ahead = host.shell.has_window(kAudioLabel);
  }
}

void let_player_go_with_hidden_window(Host& host) {
  QOR_ASSERT_UI_THREAD();
  host.state->main_window_shown = false;
  if (host.state->player_idle.armed) {
    arm_idle_close(host);
  }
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
      .message_commands = {"report_audio_state"},
  };
}

void queue_audio_command(AppState& state, std::string_view type, Json payload) {
  const bool starts = starts_playback(type);
  const bool coalescing = coalesces(type);
  Json command = {{"payload", std::move(payload)}, {"type", type}};
  std::function<void(Json)> waiting;
  Json taken;
  (void)state.audio_commands.with([&](AudioCommandQueue& queue) {
    if (starts) {
      queue.saved_place.reset();
    }
    push_bounded(queue.commands, std::move(command), AudioCommandQueue::kLimit,
                 [starts, coalescing, type](const Json& queued) {
                   if (starts) {
                     return !is_player_setting(queued);
                   }
                   return coalescing && has_type(queued, type);
                 });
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
  const bool playing =
      state.last_audio_state.with([](const Json& last) { return is_playing(last); })
          .value_or(false);
  return playing ? "pause" : "resume";
}

void run_audio_action(Host& host, std::string_view action) {
  const std::string resolved =
      action == "toggle" ? resolve_toggle_action(*host.state) : std::string(action);
  if (!route_to_active_device(host, resolved, Json::object())) {
    to_player(host, resolved, nullptr);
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
  call_in_main_page(
      host, kForwardAudioState,
      with_device_fields(state, snapshot_copy(*host.state), this_device(*host.state)));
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
  queue(host, player_command_for(message, playing));
}

void on_music_deactivate(Host& host) { to_player(host, "pause", nullptr); }

void on_music_load(Host& host, const Json& message) {
  queue(host, player_command_for_load(message));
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
  to_player(host, "play", std::move(track));
  return nullptr;
}

Result<Json> play_audio_queue(Host& host, std::string queue_json, std::int64_t index) {
  if (auto claimed = set_claim_pending(*host.state); !claimed) {
    return fail(claimed.error());
  }
  to_player(host, "queue", {{"index", index}, {"queueJson", std::move(queue_json)}});
  return nullptr;
}

Result<Json> update_audio_queue(Host& host, std::string queue_json, std::int64_t index) {
  to_player(host, "update-queue", {{"index", index}, {"queueJson", std::move(queue_json)}});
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
    to_player(host, "seek", value);
  }
  return nullptr;
}

Result<Json> audio_volume(Host& host, double percent) {
  const double value = clamp_percent(percent);
  if (!route_to_active_device(host, "volume", {{"value", value}})) {
    to_player(host, "volume", value);
  }
  return nullptr;
}

Result<Json> audio_mode(Host& host, bool shuffle, std::string_view repeat) {
  const Json mode = {{"repeat", valid_repeat(repeat)}, {"shuffle", shuffle}};
  if (!route_to_active_device(host, "mode", mode)) {
    to_player(host, "mode", mode);
  }
  return nullptr;
}

void take_audio_commands(Host& host, std::function<void(Result<Json>)> answer) {
  std::function<void(Json)> replaced;
  Json taken;
  // The hold's number; nothing when queued commands answer the call at once.
  auto hold = host.state->audio_commands.with(
      [&](AudioCommandQueue& queue) -> std::optional<std::uint64_t> {
        if (!is_empty(queue)) {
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
  watch_player_idle(host, is_playing(audio_state));
  if (reports_nothing_new(host)) {
    return nullptr;
  }
  publish_audio_state(host, audio_state, *claim);
  forward_audio_state(host, audio_state);
  return nullptr;
}

}  // namespace qor
