/*
 * Decides the main window's permission requests against answers kept per origin and permission.
 * answer_permission_request and permission_state both reduce the requester to an origin with
 * asking_origin, then consult decide_permission. An undecided request becomes a PermissionPrompt,
 * and remember_permission_answer stores the user's single answer for each wanted permission and
 * writes the file. Before host.state exists, every origin reads as unanswered and nothing is
 * stored.
 */
#include "core/host/site_permissions.h"

#include <algorithm>

#include "core/context/host.h"
#include "core/context/window_labels.h"
#include "core/service/origins.h"
#include "core/util/ui_thread.h"
#include "core/util/url.h"

namespace qor {
namespace {

// What is asked for, after "запрашивает доступ к".
std::string_view access_object(Permission permission) {
  // Notifications, and any value outside the listed cases, fall through to the final return.
  switch (permission) {
    case Permission::Microphone:
      return "микрофону";
    case Permission::Camera:
      return "камере";
    case Permission::ClipboardRead:
      return "буферу обмена";
    case Permission::Geolocation:
      return "вашему местоположению";
    case Permission::Notifications:
      break;
  }
  return "уведомлениям";
}

std::string origin_of(std::string_view url) {
  const auto parsed = Url::parse(url);
  if (!parsed || parsed->host().empty()) {
    return {};
  }
  std::string origin = parsed->scheme() + "://" + parsed->host();
  if (!parsed->port().empty()) {
    origin += ":" + parsed->port();
  }
  return origin;
}

const SitePermissions kNoAnswers;

// The kept answers; none before start-up has read them.
const SitePermissions& answers_of(const Host& host) {
  // Until start-up has loaded the kept answers, the empty kNoAnswers stands in, so nothing reads
  // as answered.
  return host.state ? host.state->site_permissions : kNoAnswers;
}

// Refused for whoever may not be asked.
PermissionDecision decide_for(const Host& host, const std::optional<std::string>& origin,
                              std::span<const Permission> wanted) {
  // A requester that may not be asked gets Deny without the kept answers being consulted.
  return origin ? decide_permission(answers_of(host), *origin, wanted) : PermissionDecision::Deny;
}

}  // namespace

std::optional<std::string> asking_origin(const PermissionRequester& requester) {
  // Requests from any window other than the main one are refused without asking.
  if (requester.label != kMainLabel) {
    return std::nullopt;
  }
  std::string origin = origin_of(requester.page_url);
  // The frame's origin must match the top document's origin text exactly; when the engine names no
  // frame, the top document's origin is used.
  if (!service::is_service_origin(origin) ||
      (requester.frame_origin && *requester.frame_origin != origin)) {
    return std::nullopt;
  }
  return origin;
}

PermissionDecision decide_permission(const SitePermissions& answers, std::string_view origin,
                                     std::span<const Permission> wanted) {
  bool all_granted = true;
  // A single earlier refusal ends the loop with Deny, whatever the other permissions hold. With
  // Microphone allowed and Camera unanswered, all_granted turns false and the result is Ask.
  for (const Permission permission : wanted) {
    const auto answer = remembered_answer(answers, origin, permission);
    if (answer == PermissionAnswer::Deny) {
      return PermissionDecision::Deny;
    }
    all_granted = all_granted && answer == PermissionAnswer::Allow;
  }
  // With nothing wanted, the loop never runs and all_granted stays true, so this check is what
  // turns an empty request into Deny.
  if (wanted.empty()) {
    return PermissionDecision::Deny;
  }
  return all_granted ? PermissionDecision::Allow : PermissionDecision::Ask;
}

std::string permission_question(std::string_view origin, std::span<const Permission> wanted) {
  const auto url = Url::parse(origin);
  std::string question = "Сайт " + (url ? url->host() : std::string(origin)) + " запрашивает ";
  // If Notifications is among the wanted permissions, the question mentions only notifications,
  // even when other permissions are also wanted.
  if (std::ranges::find(wanted, Permission::Notifications) != wanted.end()) {
    return question + "разрешение показывать уведомления";
  }
  question += "доступ к ";
  // Joins the permissions with " и ", so Microphone plus Camera reads "доступ к микрофону и
  // камере".
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    question += (i == 0 ? "" : " и ");
    question += access_object(wanted[i]);
  }
  return question;
}

std::variant<PermissionAnswer, PermissionPrompt> answer_permission_request(
    const Host& host, const PermissionRequester& requester, std::span<const Permission> wanted) {
  QOR_ASSERT_UI_THREAD();
  auto origin = asking_origin(requester);
  const auto decision = decide_for(host, origin, wanted);
  // A missing origin always has the decision Deny here, so the request is refused without a
  // prompt.
  if (!origin || decision != PermissionDecision::Ask) {
    return decision == PermissionDecision::Allow ? PermissionAnswer::Allow : PermissionAnswer::Deny;
  }
  std::string question = permission_question(*origin, wanted);
  return PermissionPrompt{.origin = std::move(*origin),
                          .wanted = {wanted.begin(), wanted.end()},
                          .question = std::move(question)};
}

void remember_permission_answer(Host& host, const PermissionPrompt& prompt,
                                PermissionAnswer answer) {
  QOR_ASSERT_UI_THREAD();
  if (!host.state) {
    return;
  }
  // operator[] creates an empty entry for an origin asked for the first time.
  auto& site = host.state->site_permissions[prompt.origin];
  for (const Permission permission : prompt.wanted) {
    // The one answer covers every permission in the prompt, so a combined microphone and camera
    // prompt answered Deny refuses both on later requests.
    site[permission] = answer;
  }
  (void)save_site_permissions(host.state->data_dir, host.state->site_permissions);
}

PermissionState permission_state(const Host& host, const PermissionRequester& requester,
                                 Permission permission) {
  QOR_ASSERT_UI_THREAD();
  // A one-element span lets the single permission go through the same decision as a full request.
  const auto decision = decide_for(host, asking_origin(requester), std::span(&permission, 1));
  return decision == PermissionDecision::Allow  ? PermissionState::Granted
         : decision == PermissionDecision::Deny ? PermissionState::Denied
                                                : PermissionState::Prompt;
}

std::vector<std::string> origins_answered(const Host& host, Permission permission,
                                          PermissionAnswer answer) {
  QOR_ASSERT_UI_THREAD();
  std::vector<std::string> origins;
  // Before host.state exists, this iterates the empty kNoAnswers and returns no origins.
  for (const auto& [origin, site] : answers_of(host)) {
    if (const auto given = site.find(permission); given != site.end() && given->second == answer) {
      origins.push_back(origin);
    }
  }
  return origins;
}

}  // namespace qor
