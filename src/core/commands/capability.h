// Which windows and page origins may invoke host commands at all, and which windows each command
// accepts.
#pragma once

#include <string>
#include <string_view>

#include "core/ports/invocation.h"
#include "core/util/result.h"

namespace qor {

// The shell's capability: a POST from the window `main`, `audio` or `toast-*`, made by a page of
// the asset origin or of a service origin. The main window's page of the asset origin (its
// offline page) may invoke only the title bar's commands and the retry.
bool capability_admits(const Invocation& call);

enum class Caller { Main, Audio, Toast, Any };

// The command's own check of the calling window: "command_not_allowed" when refused.
[[nodiscard]] Result<void> ensure_caller(Caller caller, std::string_view label);
[[nodiscard]] Result<void> ensure_main_window(std::string_view label);

}  // namespace qor
