#include "core/commands/command_table.h"

#include <atomic>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "core/audio/relay.h"
#include "core/commands/session_commands.h"
#include "core/commands/window_commands.h"
#include "core/links/navigation_policy.h"
#include "core/links/steam_login.h"
#include "core/toast/toasts.h"
#include "core/update/update_commands.h"
#include "core/util/json.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

// The page transport reads no longer body.
constexpr JsonLimits kBodyLimits{.max_bytes = std::size_t{8} * 1024 * 1024};

// One named argument and how to read it.
template <typename T>
struct Arg {
  Result<T> (Args::*read)(std::string_view key) const;
  std::string_view key;
};
Arg<std::string> text(std::string_view key) { return {&Args::string, key}; }
Arg<std::int64_t> integer(std::string_view key) { return {&Args::integer, key}; }
Arg<double> number(std::string_view key) { return {&Args::number, key}; }
Arg<bool> boolean(std::string_view key) { return {&Args::boolean, key}; }
Arg<Json> any(std::string_view key) { return {&Args::any, key}; }

// A synchronous command `run(host, arguments...)`: reads the arguments in order (the first
// error wins) and binds them to the body.
template <typename Run, typename... T>
ArgumentReader reads(Run run, Arg<T>... wanted) {
  return [run, wanted...](const Args& args) -> Result<CommandBody> {
    std::tuple<Result<T>...> values{(args.*(wanted.read))(wanted.key)...};
    std::optional<std::string> error;
    std::apply([&](const auto&... v) { ((error || v ? void() : void(error = v.error())), ...); },
               values);
    if (error) {
      return fail(*error);
    }
    return std::apply(
        [&](auto&... v) {
          return sync_body([run, ... bound = std::move(*v)](Host& host, std::string_view) {
            return run(host, bound...);
          });
        },
        values);
  };
}

// A synchronous command without arguments on the calling window.
ArgumentReader on_caller(Result<Json> (*run)(Host& host, std::string_view label)) {
  return [run](const Args&) -> Result<CommandBody> { return sync_body(run); };
}

InvokeOutcome outcome_of(Result<Json> result);

// A command that runs as a task of the asynchronous runtime and answers from there.
CommandBody runtime_task(void (AsyncRuntime::*start)(Host&, std::function<void(Result<Json>)>)) {
  return [start](Host& host, std::string_view, Reply reply) {
    (host.runtime.*start)(host, [reply = std::move(reply)](Result<Json> result) {
      reply(outcome_of(std::move(result)));
    });
  };
}

// A command without arguments whose body answers later, from any thread.
ArgumentReader answers_later(void (*run)(Host& host, std::function<void(Result<Json>)> answer)) {
  return [run](const Args&) -> Result<CommandBody> {
    return CommandBody([run](Host& host, std::string_view, Reply reply) {
      run(host, [reply = std::move(reply)](Result<Json> result) {
        reply(outcome_of(std::move(result)));
      });
    });
  };
}

// `manual` is required, though its value changes nothing.
Result<CommandBody> read_check_for_updates(const Args& args) {
  if (auto manual = args.boolean("manual"); !manual) {
    return fail(manual.error());
  }
  return runtime_task(&AsyncRuntime::check_for_updates);
}

Result<CommandBody> read_download_update(const Args& /*args*/) {
  return runtime_task(&AsyncRuntime::download_update);
}

Result<Json> record_positive_review_moment(Host& /*host*/, const std::string& /*reason*/) {
  return nullptr;
}

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> table = {
      {"get_session_token", Caller::Any, reads(get_session_token)},
      {"set_session", Caller::Main, reads(set_session, text("token"))},
      {"clear_session", Caller::Main, reads(clear_session)},
      {"open_external_url", Caller::Main, reads(open_external_url, text("url"))},
      {"open_steam_login", Caller::Main, reads(open_steam_login, text("url"))},
      {"record_positive_review_moment", Caller::Main,
       reads(record_positive_review_moment, text("reason"))},
      {"play_audio", Caller::Main, reads(play_audio, any("track"))},
      {"play_audio_queue", Caller::Main,
       reads(play_audio_queue, text("queueJson"), integer("index"))},
      {"update_audio_queue", Caller::Main,
       reads(update_audio_queue, text("queueJson"), integer("index"))},
      {"audio_control", Caller::Main, reads(audio_control, text("action"))},
      {"audio_seek", Caller::Main, reads(audio_seek, number("percent"))},
      {"audio_volume", Caller::Main, reads(audio_volume, number("percent"))},
      {"audio_mode", Caller::Main, reads(audio_mode, boolean("shuffle"), text("repeat"))},
      {"transfer_audio_to_device", Caller::Main, reads(transfer_audio_to_device, text("deviceId"))},
      {"take_audio_commands", Caller::Audio, answers_later(take_audio_commands)},
      {"report_audio_state", Caller::Audio, reads(report_audio_state, any("audioState"))},
      {"window_start_drag", Caller::Main, on_caller(window_start_drag)},
      {"window_minimize", Caller::Main, on_caller(window_minimize)},
      {"window_toggle_maximize", Caller::Main, on_caller(window_toggle_maximize)},
      {"window_hide", Caller::Main, on_caller(window_hide)},
      {"retry_connection", Caller::Main, on_caller(retry_connection)},
      {"toast_open", Caller::Toast, on_caller(toast_open)},
      {"toast_close", Caller::Toast, on_caller(toast_close)},
      {"check_for_updates", Caller::Main, read_check_for_updates},
      {"download_update", Caller::Main, read_download_update},
      {"launch_downloaded_update", Caller::Main, answers_later(launch_downloaded_update)},
  };
  return table;
}

InvokeOutcome refused(std::string text) {
  return {InvokeOutcome::Status::Refused, std::move(text)};
}
InvokeOutcome failed(std::string text) { return {InvokeOutcome::Status::Failed, std::move(text)}; }
InvokeOutcome outcome_of(Result<Json> result) {
  return result ? InvokeOutcome{InvokeOutcome::Status::Ok, result->dump()}
                : failed(std::move(result.error()));
}

}  // namespace

std::span<const CommandSpec> command_table() { return commands(); }

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : commands()) {
    if (spec.name == name) {
      return &spec;
    }
  }
  return nullptr;
}

CommandBody sync_body(std::function<Result<Json>(Host& host, std::string_view label)> run) {
  return [run = std::move(run)](Host& host, std::string_view label, const Reply& reply) {
    reply(outcome_of(run(host, label)));
  };
}

std::optional<InvokeOutcome> refuse_invocation(const Invocation& call) {
  if (!capability_admits(call)) {
    return refused("command " + call.command + " not allowed for this window and origin");
  }
  if (find_command(call.command) == nullptr) {
    return refused("command " + call.command + " not found");
  }
  return std::nullopt;
}

namespace {

void check_and_run(Host& host, const Invocation& call, const Reply& reply) {
  if (auto refusal = refuse_invocation(call)) {
    return reply(std::move(*refusal));
  }
  const CommandSpec* spec = find_command(call.command);
  // Too long or too deep a body is no argument object either.
  const Result<Json> values =
      call.body.empty() ? Result<Json>(Json::object()) : parse_json(call.body, kBodyLimits);
  if (!values || !values->is_object()) {
    return reply(failed("invalid args for command `" + call.command + "`: not a JSON object"));
  }
  auto body = spec->read(Args(spec->name, *values));
  if (!body) {
    return reply(failed(std::move(body.error())));
  }
  if (auto admitted = ensure_caller(spec->caller, call.label); !admitted) {
    return reply(failed(std::move(admitted.error())));
  }
  (*body)(host, call.label, reply);
}

}  // namespace

void invoke_command(Host& host, const Invocation& call, const Reply& reply) {
  QOR_ASSERT_UI_THREAD();
  // A throw must not unwind into the shell's transport (a C callback). The answer names nothing
  // of the call: the exception's text may quote its arguments. It fits the short-string buffer,
  // so building it cannot throw again; and a body that answered before it threw is not answered
  // twice.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  const Reply once = [answered, reply](InvokeOutcome outcome) {
    if (!answered->exchange(true)) {
      reply(std::move(outcome));
    }
  };
  try {
    check_and_run(host, call, once);
  } catch (...) {
    try {
      once(failed("command_failed"));
    } catch (...) {
      // The transport failed to answer as well; nothing is left to tell the page.
    }
  }
}

}  // namespace qor
