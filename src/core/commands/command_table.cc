#include "core/commands/command_table.h"

#include <array>

#include "core/host/window_commands.h"
#include "core/state/session_commands.h"

namespace qor {
namespace {

template <typename F>
Result<CommandBody> ready(F run) {
  return sync_body(std::move(run));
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
