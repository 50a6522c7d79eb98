/*
 * The window-free arithmetic and bookkeeping for toasts: deduplicating and counting notifications,
 * building payload and icon, sizing and placing the stack, and the newest-first registry of labels
 * and targets.
 */
#include "core/toast/toast_rules.h"

#include <algorithm>
#include <limits>

#include "core/service/build_config.h"
#include "core/service/origins.h"
#include "core/service/service.h"
#include "core/util/text.h"
#include "core/util/url.h"

namespace qor {
namespace {

void saturating_increment(std::uint64_t& counter) {
  if (counter != std::numeric_limits<std::uint64_t>::max()) {
    ++counter;
  }
}

}  // namespace

bool admit_notification(ActivityState& activity, const std::string& key, std::string_view kind) {
  // insert reports false for a known key, which ends the call before any counter moves.
  if (!activity.seen_keys.insert(key).second) {
    return false;
  }
  // Clearing everything instead of evicting old keys bounds memory; a key seen before the clear
  // can be admitted again.
  if (activity.seen_keys.size() > kMaxSeenKeys) {
    activity.seen_keys.clear();
  }
  if (kind == "message") {
    saturating_increment(activity.unread_messages);
  } else if (kind == "news") {
    saturating_increment(activity.unread_news);
  } else if (kind == "mail") {
    saturating_increment(activity.unread_mail);
  } else {
    saturating_increment(activity.unread_other);
  }
  return true;
}

std::string toast_title(std::string_view title) {
  return trim_unicode_whitespace(title).empty() ? std::string(build::kProductName)
                                                : std::string(title);
}

std::string toast_payload(std::string_view title, std::string_view body, std::string_view icon) {
  // Keys in byte order (body, iconUrl, title); invalid UTF-8 is replaced, never refused.
  const Json payload = {{"title", toast_title(title)},
                        {"body", std::string(body)},
                        {"iconUrl", resolve_icon_url(icon)}};
  return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string resolve_icon_url(std::string_view icon) {
  const std::string trimmed = trim_unicode_whitespace(icon);
  // A leading slash is a path on the service host; for example "/a.png" becomes the https origin
  // followed by "/a.png".
  if (trimmed.starts_with('/')) {
    return service::https_origin(service::kHost) + trimmed;
  }
  // href() returns the parsed, serialised form; http and other schemes fall through to the
  // default.
  if (const auto url = Url::parse(trimmed); url && url->scheme() == "https") {
    return url->href();
  }
  return std::string(service::kAssetOrigin) + "/toast-icon.png";
}

std::size_t toast_capacity(const Rect& work_area, int toast_height) {
  // Height 768 with a 92-high toast: room 768 − 18 − 92 = 658, 658 / 102 = 6, plus one is 7,
  // capped at 4.
  const int room = work_area.height - kToastMargin - toast_height;
  if (room < 0) {
    return 1;
  }
  const auto fitting = static_cast<std::size_t>(room / (toast_height + kToastGap)) + 1;
  return std::min(fitting, kMaxToasts);
}

Rect toast_position(const Rect& work_area, Size toast, std::size_t slot) {
  const int right = work_area.x + work_area.width - kToastMargin;
  const int bottom = work_area.y + work_area.height - kToastMargin;
  // Slots stack upward: slot 2 of a 92-high toast sits 2 × 102 = 204 pixels above slot 0.
  const int step = static_cast<int>(slot) * (toast.height + kToastGap);
  return Rect{right - toast.width, bottom - toast.height - step, toast.width, toast.height};
}

std::vector<std::string> register_toast(ToastRegistry& toasts, const std::string& label,
                                        std::string target, std::size_t capacity) {
  std::vector<std::string> evicted;
  // Evicting from the back drops the oldest first; a capacity of 0 counts as 1, so the new toast
  // still gets a slot.
  while (!toasts.order.empty() && toasts.order.size() >= std::max<std::size_t>(capacity, 1)) {
    evicted.push_back(toasts.order.back());
    toasts.targets.erase(toasts.order.back());
    toasts.order.pop_back();
  }
  toasts.order.push_front(label);
  toasts.targets[label] = std::move(target);
  return evicted;
}

void forget_toast(ToastRegistry& toasts, std::string_view label) {
  std::erase(toasts.order, label);
  if (const auto it = toasts.targets.find(std::string(label)); it != toasts.targets.end()) {
    toasts.targets.erase(it);
  }
}

std::optional<std::string> checked_target(std::string_view target) {
  if (!service::is_service_url(target)) {
    return std::nullopt;
  }
  return std::string(target);
}

}  // namespace qor
