/*
 * Shows notifications on the UI thread, either through the desktop notifier or as a toast window
 * that is registered, laid out and later closed by a timer. The ToastRegistry in the shared state
 * is the list every layout reads; closing, clicking and window destruction all remove the label
 * there and relayout the rest.
 */
#include "core/toast/toasts.h"

#include <optional>

#include "core/context/activity.h"
#include "core/context/host.h"
#include "core/context/main_window.h"
#include "core/context/window_labels.h"
#include "core/ports/notifier.h"
#include "core/service/build_config.h"
#include "core/toast/toast_rules.h"
#include "core/util/ui_thread.h"

namespace qor {
namespace {

// Every toast shows the same window around its own payload.
WindowSpec toast_window(const std::string& label, const std::string& payload) {
  // The init script hands the payload to the page in window.__QOR_TOAST__; the window starts
  // hidden so layout can move it before it is shown.
  return WindowSpec{
      .label = label,
      .content = AssetPage{"toast.html"},
      .title = std::string(build::kProductName),
      .inner_size = kToastSize,
      .decorations = false,
      .background = Rgba{0, 0, 0, 0},
      .visible = false,
      .focused = false,
      .init_script = "window.__QOR_TOAST__=" + payload + ";",
      .transparent = true,
      .always_on_top = true,
      .skip_taskbar = true,
      .resizable = false,
      .accepts_focus = false,
  };
}

// The height a toast takes: that of an open one, or the configured size.
int toast_height(Host& host, const std::deque<std::string>& labels) {
  for (const auto& label : labels) {
    if (auto size = host.shell.outer_size(label)) {
      return size->height;
    }
  }
  return kToastSize.height;
}

std::deque<std::string> open_labels(Host& host) {
  auto labels = host.state->toasts.with([](const ToastRegistry& t) { return t.order; });
  // A poisoned lock reads as no open toasts.
  return labels ? std::move(*labels) : std::deque<std::string>{};
}

// The main window forward, on the toast's target when that is a service page.
void open_toast_target(Host& host, std::optional<std::string> recorded) {
  std::optional<std::string> target;
  if (recorded) {
    target = checked_target(*recorded);
  }
  show_main_window(host, std::move(target));
}

// A desktop that would centre a toast window and give it the focus shows its own notification
// instead: it keeps to its corner, leaves the focus where it is and answers a click as the
// toast does.
void show_on_desktop(Host& host, const Notification& n) {
  host.notifier.show(SystemNotification{
      .title = toast_title(n.title), .body = n.body, .on_click = [&host, target = n.target] {
        open_toast_target(host, target);
      }});
}

void show_toast_now(Host& host, const Notification& n) {
  QOR_ASSERT_UI_THREAD();
  // A failed query counts as "not looking".
  if (auto looking = host.shell.is_visible_and_focused(kMainLabel); looking && *looking) {
    return;
  }
  // Admission runs under the activity lock and only after the focus check, so a notification
  // arriving while the main window has focus is neither counted nor remembered.
  auto admitted = host.state->activity.with(
      [&n](ActivityState& activity) { return admit_notification(activity, n.key, n.kind); });
  if (!admitted || !*admitted) {
    return;
  }
  // Refreshed here so the new counts show on the desktop-notification path as well as the toast
  // path.
  refresh_title(host);
  if (!host.shell.places_toast_windows()) {
    show_on_desktop(host, n);
    return;
  }

  const std::string label =
      std::string(kToastLabelPrefix) + std::to_string(++host.state->toast_counter);
  // Fewer toasts stack where four would leave the work area (a short screen, a large scale).
  std::size_t capacity = kMaxToasts;
  if (const auto area = host.shell.primary_work_area()) {
    capacity = toast_capacity(*area, toast_height(host, open_labels(host)));
  }
  auto evicted = host.state->toasts.with(
      [&](ToastRegistry& toasts) { return register_toast(toasts, label, n.target, capacity); });
  // A poisoned registry lock falls back to the plain notifier instead of an untracked window.
  if (!evicted) {
    host.notifier.notify(n.title, n.body);
    return;
  }
  // Evicted windows are closed only if they still exist, since one may already be gone.
  for (const auto& old : *evicted) {
    if (host.shell.has_window(old)) {
      (void)host.shell.close(old);
    }
  }
  if (auto created =
          host.shell.create_window(toast_window(label, toast_payload(n.title, n.body, n.icon)));
      !created) {
    (void)host.state->toasts.with([&label](ToastRegistry& toasts) { forget_toast(toasts, label); });
    layout_toasts(host);
    host.notifier.notify(n.title, n.body);
    return;
  }
  // Layout runs before show, so the new toast appears in its slot.
  layout_toasts(host);
  if (auto shown = host.shell.show(label); !shown) {
    host.notifier.notify(n.title, n.body);
    return;
  }
  // The callback posts back to the UI thread because close_toast asserts it runs there; for a
  // toast already closed it only relays out the rest.
  host.runtime.run_after(kToastLifetime, [&host, label] {
    host.ui.post([&host, label] { close_toast(host, label); });
  });
}

}  // namespace

void show_toast(Host& host, Notification notification) {
  host.ui.post([&host, n = std::move(notification)] { show_toast_now(host, n); });
}

void layout_toasts(Host& host) {
  QOR_ASSERT_UI_THREAD();
  const auto labels = open_labels(host);
  const auto area = host.shell.primary_work_area();
  if (!area) {
    return;
  }
  for (std::size_t slot = 0; slot < labels.size(); ++slot) {
    // A label whose window is gone still holds its slot, so the others do not move into it until
    // it is forgotten.
    if (!host.shell.has_window(labels[slot])) {
      continue;
    }
    const Size size = host.shell.outer_size(labels[slot]).value_or(kToastSize);
    const Rect place = toast_position(*area, size, slot);
    (void)host.shell.move(labels[slot], place.x, place.y);
  }
}

void on_toast_destroyed(Host& host, std::string_view label) {
  QOR_ASSERT_UI_THREAD();
  (void)host.state->toasts.with([label](ToastRegistry& toasts) { forget_toast(toasts, label); });
  layout_toasts(host);
}

void close_toast(Host& host, std::string_view label) {
  // The label is forgotten before the window closes, so the destroy event that follows finds
  // nothing left to remove.
  on_toast_destroyed(host, label);
  if (host.shell.has_window(label)) {
    (void)host.shell.close(label);
  }
}

Result<Json> toast_open(Host& host, std::string_view label) {
  QOR_ASSERT_UI_THREAD();
  auto recorded = host.state->toasts.with([label](ToastRegistry& toasts) {
    std::optional<std::string> target;
    // The target is taken out before closing, so the click still has it after close_toast forgets
    // the label.
    if (const auto it = toasts.targets.find(std::string(label)); it != toasts.targets.end()) {
      target = std::move(it->second);
      toasts.targets.erase(it);
    }
    return target;
  });
  close_toast(host, label);
  // A poisoned lock or unknown label still brings the main window forward, without a target.
  open_toast_target(host, recorded ? std::move(*recorded) : std::nullopt);
  return nullptr;
}

Result<Json> toast_close(Host& host, std::string_view label) {
  QOR_ASSERT_UI_THREAD();
  close_toast(host, label);
  return nullptr;
}

}  // namespace qor
