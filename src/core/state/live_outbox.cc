/*
 * send_live finds the current outbox under the state's lock and pushes to it, while OutboxQueue
 * holds one connection's backlog with coalescing and a size bound.
 */
#include "core/state/live_outbox.h"

#include "core/state/app_state.h"
#include "core/util/bounded_queue.h"

namespace qor {
namespace {

bool has_type(const Json& message, std::string_view type) {
  const auto it = message.is_object() ? message.find("type") : message.end();
  return it != message.end() && it->is_string() && it->get_ref<const std::string&>() == type;
}

}  // namespace

void OutboxQueue::push(Json message) {
  if (!messages_.empty() && has_type(messages_.back(), "__reconnect")) {
    return;
  }
  const bool state = has_type(message, "music:state");
  // The predicate marks which queued entry the new message supersedes: an older music:state, and
  // only when the new message is a state as well.
  push_bounded(messages_, std::move(message), kLimit,
               [state](const Json& queued) { return state && has_type(queued, "music:state"); });
}

std::optional<Json> OutboxQueue::pop() {
  if (messages_.empty()) {
    return std::nullopt;
  }
  Json message = std::move(messages_.front());
  messages_.pop_front();
  return message;
}

void send_live(AppState& state, Json message) {
  // The shared_ptr is copied out, so the push happens after the outbox lock is released.
  auto outbox = state.live_outbox.with([](const std::shared_ptr<LiveOutbox>& o) { return o; });
  if (outbox && *outbox) {
    (*outbox)->push(std::move(message));
  }
}

void request_live_reconnect(AppState& state) { send_live(state, Json{{"type", "__reconnect"}}); }

}  // namespace qor
