// The host commands pages may invoke: their names, the windows each accepts, and the dispatcher
// that checks a call in order — capability, command name, arguments, caller — before running it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "core/commands/args.h"
#include "core/commands/capability.h"
#include "core/ports/invocation.h"
#include "core/context/host.h"

namespace qor {

// A command's work once its arguments are read and its caller admitted. UI thread; it answers
// through the reply, at once or later from any thread.
using CommandBody = std::function<void(Host& host, std::string_view label, Reply reply)>;

// Reads a call's arguments into the body to run; an error is the argument error.
using ArgumentReader = std::function<Result<CommandBody>(const Args& args)>;

struct CommandSpec {
  std::string_view name;
  Caller caller;
  ArgumentReader read;
};

// Every registered command.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// Wraps a synchronous command: its result or error becomes the reply.
CommandBody sync_body(std::function<Result<Json>(Host& host, std::string_view label)> run);

// The shell's refusal of a call, decided before its body is read: the capability (method, origin,
// window), then the command's name. Nothing when the call is admitted.
std::optional<InvokeOutcome> refuse_invocation(const Invocation& call);

// Checks and runs one invocation. UI thread.
void invoke_command(Host& host, const Invocation& call, const Reply& reply);

}  // namespace qor
