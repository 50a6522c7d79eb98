#include "core/commands/command_table.h"

#include <array>

#include "core/audio/handoff.h"
#include "core/audio/relay.h"
#include "core/host/window_commands.h"
#include "core/state/session_commands.h"

namespace qor {
namespace {

template <typename F>
Result<CommandBody> ready(F run) {
  return sync_body(std::move(run));
}

// `queueJson` and `index`, as the queue commands take them.
Result<std::pair<std::string, std::int64_t>> read_queue(const Args& args) {
  auto queue = args.string("queueJson");
  if (!queue) {
    return fail(queue.error());
  }
  auto index = args.integer("index");
  if (!index) {
    return fail(index.error());
  }
  return std::pair{*queue, *index};
}

Result<CommandBody> read_nothing_for(Result<Json> (*run)(Host&, std::string_view)) {
  return sync_body(run);
}

const std::array kCommands = {
    CommandSpec{"get_session_token", Caller::Any,
                [](const Args&) { return read_nothing_for(get_session_token); }},
    CommandSpec{"set_session", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto token = args.string("token");
                  if (!token) {
                    return fail(token.error());
                  }
                  return ready([token = *token](Host& host, std::string_view) {
                    return set_session(host, token);
                  });
                }},
    CommandSpec{"clear_session", Caller::Main,
                [](const Args&) { return read_nothing_for(clear_session); }},
    CommandSpec{"record_positive_review_moment", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto reason = args.string("reason");
                  if (!reason) {
                    return fail(reason.error());
                  }
                  return ready([](Host&, std::string_view) -> Result<Json> { return nullptr; });
                }},
    CommandSpec{"play_audio", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto track = args.any("track");
                  if (!track) {
                    return fail(track.error());
                  }
                  return ready([track = *track](Host& host, std::string_view) {
                    return play_audio(host, track);
                  });
                }},
    CommandSpec{"play_audio_queue", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto queue = read_queue(args);
                  if (!queue) {
                    return fail(queue.error());
                  }
                  return ready([queue = *queue](Host& host, std::string_view) {
                    return play_audio_queue(host, queue.first, queue.second);
                  });
                }},
    CommandSpec{"update_audio_queue", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto queue = read_queue(args);
                  if (!queue) {
                    return fail(queue.error());
                  }
                  return ready([queue = *queue](Host& host, std::string_view) {
                    return update_audio_queue(host, queue.first, queue.second);
                  });
                }},
    CommandSpec{"audio_control", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto action = args.string("action");
                  if (!action) {
                    return fail(action.error());
                  }
                  return ready([action = *action](Host& host, std::string_view) {
                    return audio_control(host, action);
                  });
                }},
    CommandSpec{"audio_seek", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto percent = args.number("percent");
                  if (!percent) {
                    return fail(percent.error());
                  }
                  return ready([percent = *percent](Host& host, std::string_view) {
                    return audio_seek(host, percent);
                  });
                }},
    CommandSpec{"audio_volume", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto percent = args.number("percent");
                  if (!percent) {
                    return fail(percent.error());
                  }
                  return ready([percent = *percent](Host& host, std::string_view) {
                    return audio_volume(host, percent);
                  });
                }},
    CommandSpec{"audio_mode", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto shuffle = args.boolean("shuffle");
                  if (!shuffle) {
                    return fail(shuffle.error());
                  }
                  auto repeat = args.string("repeat");
                  if (!repeat) {
                    return fail(repeat.error());
                  }
                  return ready([shuffle = *shuffle, repeat = *repeat](Host& host, std::string_view) {
                    return audio_mode(host, shuffle, repeat);
                  });
                }},
    CommandSpec{"transfer_audio_to_device", Caller::Main,
                [](const Args& args) -> Result<CommandBody> {
                  auto device = args.string("deviceId");
                  if (!device) {
                    return fail(device.error());
                  }
                  return ready([device = *device](Host& host, std::string_view) {
                    return transfer_audio_to_device(host, device);
                  });
                }},
    CommandSpec{"take_audio_commands", Caller::Audio,
                [](const Args&) {
                  return ready([](Host& host, std::string_view) { return take_audio_commands(host); });
                }},
    CommandSpec{"report_audio_state", Caller::Audio,
                [](const Args& args) -> Result<CommandBody> {
                  auto state = args.any("audioState");
                  if (!state) {
                    return fail(state.error());
                  }
                  return ready([state = *state](Host& host, std::string_view) {
                    return report_audio_state(host, state);
                  });
                }},
    CommandSpec{"window_start_drag", Caller::Main,
                [](const Args&) { return read_nothing_for(window_start_drag); }},
    CommandSpec{"window_minimize", Caller::Main,
                [](const Args&) { return read_nothing_for(window_minimize); }},
    CommandSpec{"window_toggle_maximize", Caller::Main,
                [](const Args&) { return read_nothing_for(window_toggle_maximize); }},
    CommandSpec{"window_hide", Caller::Main,
                [](const Args&) { return read_nothing_for(window_hide); }},
};

InvokeOutcome refused(std::string text) {
  return {InvokeOutcome::Status::Refused, std::move(text)};
}
InvokeOutcome failed(std::string text) { return {InvokeOutcome::Status::Failed, std::move(text)}; }

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) {
      return &spec;
    }
  }
  return nullptr;
}

CommandBody sync_body(std::function<Result<Json>(Host& host, std::string_view label)> run) {
  return [run = std::move(run)](Host& host, std::string_view label, const Reply& reply) {
    auto result = run(host, label);
    reply(result ? InvokeOutcome{InvokeOutcome::Status::Ok, result->dump()}
                 : failed(std::move(result.error())));
  };
}

void invoke_command(Host& host, const Invocation& call, const Reply& reply) {
  if (!capability_admits(call)) {
    return reply(refused("command " + call.command + " not allowed for this window and origin"));
  }
  const CommandSpec* spec = find_command(call.command);
  if (spec == nullptr) {
    return reply(refused("command " + call.command + " not found"));
  }
  Json values = call.body.empty() ? Json::object() : Json::parse(call.body, nullptr, false);
  if (values.is_discarded() || !values.is_object()) {
    return reply(failed("invalid args for command `" + call.command + "`: not a JSON object"));
  }
  auto body = spec->read(Args(spec->name, values));
  if (!body) {
    return reply(failed(std::move(body.error())));
  }
  if (auto admitted = ensure_caller(spec->caller, call.label); !admitted) {
    return reply(failed(std::move(admitted.error())));
  }
  (*body)(host, call.label, reply);
}

}  // namespace qor
