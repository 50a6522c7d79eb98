// The relay between the site and the hidden player page: site, tray, media-key and remote
// controls become commands in a host-side queue that the page drains by polling; the page's state
// reports are kept, published to the service and handed to the site.
#pragma once

#include <string>
#include <string_view>

#include "core/host/host.h"

namespace qor {

inline constexpr std::string_view kAudioLabel = "audio";

// The hidden window that plays the music.
WindowSpec audio_window_spec();

// Appends {"payload","type"} to the queue; dropped when the queue's lock is poisoned. Any thread.
void queue_audio_command(AppState& state, std::string_view type, Json payload);

// "pause" when the last report was playing (isPlaying exactly true), else "resume".
std::string resolve_toggle_action(AppState& state);

// A transport action ("pause", "resume", "next", "previous", "stop", or "toggle"): sent to the
// active device when another one plays, otherwise queued for the local page. Any thread.
void run_audio_action(Host& host, std::string_view action);

// Hands the state, with the device fields, to the site's onAndroidAudioState in the main window.
// Any thread.
void forward_audio_state(Host& host, const Json& state);

// The command bodies. UI thread.
Result<Json> play_audio(Host& host, Json track);
Result<Json> play_audio_queue(Host& host, std::string queue_json, std::int64_t index);
Result<Json> update_audio_queue(Host& host, std::string queue_json, std::int64_t index);
// Errors: "invalid_audio_action" for anything but the five transport actions.
Result<Json> audio_control(Host& host, std::string_view action);
Result<Json> audio_seek(Host& host, double percent);
Result<Json> audio_volume(Host& host, double percent);
Result<Json> audio_mode(Host& host, bool shuffle, std::string_view repeat);
Result<Json> take_audio_commands(Host& host);
Result<Json> report_audio_state(Host& host, Json audio_state);

}  // namespace qor
