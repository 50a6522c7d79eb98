// The site's permission requests in the main window (microphone, camera, notifications, reading
// the clipboard, location): who may be asked, what is answered without asking, the question put
// to the user and the answers kept. Only a page of one of the service's origins in the main
// window is ever asked or granted anything; every other window, origin or frame is refused
// without a word. The user's answer is kept per origin and permission (state/site_permissions.h)
// and given again without asking. UI thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/state/site_permissions.h"

namespace qor {

struct Host;

// What the engine tells about a request: the window it came from, the address of that window's
// top document, and the origin of the asking frame where the engine names it (a state query
// does; a request does not, and is taken as the top document's).
struct PermissionRequester {
  std::string_view label;
  std::string_view page_url;
  std::optional<std::string_view> frame_origin;
};

// The origin a request is answered for: the top document's, when the window is the main window,
// that origin is one of the service's and the asking frame (where known) is of the same origin.
// Nothing otherwise: the request is refused without asking.
std::optional<std::string> asking_origin(const PermissionRequester& requester);

enum class PermissionDecision { Allow, Deny, Ask };

// The answer to a request of the origin for all of `wanted` at once: refused when any of them was
// refused before or none is wanted, granted when each was granted before, asked otherwise.
PermissionDecision decide_permission(const SitePermissions& answers, std::string_view origin,
                                     std::span<const Permission> wanted);

// The user's question, e.g. "Сайт 127.0.0.1 запрашивает доступ к микрофону".
std::string permission_question(std::string_view origin, std::span<const Permission> wanted);

// The question to put to the user, and the origin the answer is kept for.
struct PermissionPrompt {
  std::string origin;
  std::vector<Permission> wanted;
  std::string question;
};

// A request of the page: answered now, or to be asked.
std::variant<PermissionAnswer, PermissionPrompt> answer_permission_request(
    const Host& host, const PermissionRequester& requester, std::span<const Permission> wanted);

// Keeps the user's answer to the prompt and writes the file; a write that fails keeps the answer
// for this run.
void remember_permission_answer(Host& host, const PermissionPrompt& prompt,
                                PermissionAnswer answer);

enum class PermissionState { Granted, Denied, Prompt };

// The state the web's Permissions API reports for the requester, as the next request would be
// answered.
PermissionState permission_state(const Host& host, const PermissionRequester& requester,
                                 Permission permission);

// The service's origins whose notifications were allowed (or refused), for the engine to know
// before the first page asks.
std::vector<std::string> origins_answered(const Host& host, Permission permission,
                                          PermissionAnswer answer);

}  // namespace qor
