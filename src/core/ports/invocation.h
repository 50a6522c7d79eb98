// One call of a host command by a page, as the shell's transport delivers it.
#pragma once

#include <functional>
#include <string>

namespace qor {

struct Invocation {
  // Facts the page cannot forge: the HTTP method, the calling frame's real origin and the label of
  // the window whose view made the call.
  std::string method;
  std::string origin;
  std::string label;
  std::string command;
  // The named arguments as JSON text (an object).
  std::string body;
};

struct InvokeOutcome {
  enum class Status {
    Ok,       // body is the result as JSON text
    Refused,  // the shell's capability or command lookup refused the call; body is the text
    Failed,   // argument error or the command's own error; body is the text
  };
  Status status;
  std::string body;
};

// Answers one invocation exactly once, from any thread.
using Reply = std::function<void(InvokeOutcome)>;

}  // namespace qor
