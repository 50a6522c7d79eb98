// The relay between the site and the hidden player page: site, tray, media-key and remote
// controls become commands in a host-side queue that the page drains by polling; the page's state
// reports are kept, published to the service and handed to the site. It carries out the handoff
// decisions: controls go to the active device, and the service's device snapshots and controls
// reach the player and the site.
#pragma once

#include <string>
#include <string_view>

#include "core/audio/handoff.h"
#include "core/context/host.h"

namespace qor {

// This installation's id and name from the settings; ("windows", "Windows") when the settings
// lock is poisoned.
ThisDevice this_device(AppState& state);

// The hidden window that plays the music. It is made while the main window is shown and when a
// command needs it (a track to play or load, a transport action), and closed once nothing has
// played for two minutes with the main window hidden and no toast open, its last track and
// position queued as a paused load for the next one.
WindowSpec audio_window_spec();

// Makes the player window unless it exists. UI thread.
void open_player(Host& host);

// The main window is shown: its player is made now (once start-up has finished), so a play from
// the window starts without waiting for a web process, and stays while the window is shown. UI
// thread.
void keep_player_for_shown_window(Host& host);
// The main window is hidden: an idle player goes once the idle wait has passed from now. UI thread.
void let_player_go_with_hidden_window(Host& host);

// Appends {"payload","type"} to the queue, and answers the player's held call with everything
// queued; dropped when the queue's lock is poisoned. A command that starts playback anew ("play",
// "queue", "load-state") drops every command queued before it but "volume" and "mode", and the
// place a closed player saved; a "volume", "mode", "pause" or "stop" drops the one of its type
// queued before it; beyond AudioCommandQueue::kLimit the oldest is dropped. Any thread.
void queue_audio_command(AppState& state, std::string_view type, Json payload);

// "pause" when the last report was playing (isPlaying exactly true), else "resume".
std::string resolve_toggle_action(AppState& state);

// A transport action ("pause", "resume", "next", "previous", "stop", or "toggle"): sent to the
// active device when another one plays, otherwise queued for the local page. Any thread.
void run_audio_action(Host& host, std::string_view action);

// Hands the state, with the device fields, to the site's onAndroidAudioState in the main window.
// Any thread.
void forward_audio_state(Host& host, const Json& state);

// Sends the control to the active device when the last snapshot names another one, and answers
// true; answers false when it is to be played here. Any thread.
bool route_to_active_device(Host& host, std::string_view action, const Json& fields);

// Sends "music:state", at most once per 600 ms unless the report claims the active role.
void publish_audio_state(Host& host, const Json& state, bool claim);

// Received from the live connection. Any thread.
void announce_device(Host& host);
void on_music_snapshot(Host& host, const Json& message);
void on_music_command(Host& host, const Json& message);
void on_music_deactivate(Host& host);
void on_music_load(Host& host, const Json& message);

// The command bodies. UI thread.
Result<Json> play_audio(Host& host, Json track);
Result<Json> play_audio_queue(Host& host, std::string queue_json, std::int64_t index);
Result<Json> update_audio_queue(Host& host, std::string queue_json, std::int64_t index);
// Errors: "invalid_audio_action" for anything but the five transport actions.
Result<Json> audio_control(Host& host, std::string_view action);
Result<Json> audio_seek(Host& host, double percent);
Result<Json> audio_volume(Host& host, double percent);
Result<Json> audio_mode(Host& host, bool shuffle, std::string_view repeat);
// Answers with every queued command at once; when none is queued, holds the call until one is
// or 30 s pass (then answers []). A newer call answers the held one with [] and is held instead.
// Errors: "audio_lock". Any thread; `answer` runs on the thread that queues or the runtime's.
void take_audio_commands(Host& host, std::function<void(Result<Json>)> answer);
// Asks the service to move playback to another device. Errors: "settings_lock".
Result<Json> transfer_audio_to_device(Host& host, std::string_view device_id);
Result<Json> report_audio_state(Host& host, Json audio_state);

}  // namespace qor
