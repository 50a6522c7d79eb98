/*
 * Polls the service in a loop that never returns: each cycle waits until a session token is
 * stored, runs poll_once, then sleeps `cycle_wait`. poll_once reads conversations, news posts and,
 * on due cycles, the mailboxes. It merges each answer into the host's shared activity state under
 * its lock and shows a toast for each item the merge reports. notify_mail and notify_live_mail
 * share the per-mail step: read the mail's detail, build a notification from it and show it.
 */
#include "core/live/polling.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/context/activity.h"
#include "core/context/host.h"
#include "core/live/activity_merge.h"
#include "core/live/announcements.h"
#include "core/live/reading_rules.h"
#include "core/service/service.h"
#include "core/state/session_store.h"
#include "core/toast/toasts.h"

namespace qor {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> sleep_for(asio::steady_timer& timer, std::chrono::milliseconds duration) {
  timer.expires_after(duration);
  // as_tuple hands a timer error back as a value instead of throwing, and the error is ignored, so
  // a failed wait only ends the sleep early.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

// The merge under the activity lock; nothing when the lock is poisoned.
template <typename Merge>
auto under_lock(Host& host, Merge merge) {
  // Callers treat an empty result as the poisoned lock and stop the cycle, even for a merge that
  // returns nothing.
  return host.state->activity.with(std::move(merge));
}

// A static null value, so notify_mail can pass a reference that outlives the call when the detail
// read failed.
const Json& null_json() {
  static const Json kNull;
  return kNull;
}

// Mailbox step: the newest inbox mail of each changed mailbox, announced one after another.
asio::awaitable<void> announce_mailboxes(Host& host, const ApiRead& read,
                                         std::vector<std::string> changed) {
  // Mailboxes are handled one after another, each awaiting its own listing read before the next
  // starts.
  for (auto& id : changed) {
    auto listing = co_await read(newest_mail_path(id));
    Json newest;
    if (listing && listing->is_object()) {
      const auto messages = listing->find("messages");
      if (messages != listing->end() && messages->is_array() && !messages->empty()) {
        // The first entry of "messages" is the one announced.
        newest = messages->front();
      }
    }
    // int_field gives 0 for a missing, non-numeric or failed listing, so mailboxes without a
    // usable uid (0 or negative) are skipped.
    const std::int64_t uid = int_field(newest, "uid");
    if (uid < 1) {
      continue;
    }
    // No live event here, so the announcement rests on the detail read and the listing entry.
    co_await notify_mail(host, read, id, std::to_string(uid), std::move(newest), std::nullopt);
  }
}

// One cycle; false when the activity lock was found poisoned (the cycle stops there).
asio::awaitable<bool> poll_once(Host& host, const ApiRead& read, bool mailboxes_due) {
  auto conversations = co_await read(std::string(service::kConversationsPath));
  // A failed read or a non-array answer skips this step only; the cycle goes on to the news.
  if (conversations && conversations->is_array()) {
    auto grown =
        under_lock(host, [&](ActivityState& a) { return merge_conversations(a, *conversations); });
    // A poisoned lock ends the cycle here, before the news and mailbox steps and before `primed`
    // is set.
    if (!grown) {
      co_return false;
    }
    for (const Json& c : *grown) {
      show_toast(host, polled_message_notification(c));
    }
  }

  auto posts = co_await read(std::string(service::kNewsPostsPath));
  if (posts && posts->is_array()) {
    auto fresh = under_lock(host, [&](ActivityState& a) { return merge_news(a, *posts); });
    if (!fresh) {
      co_return false;
    }
    for (const Json& p : *fresh) {
      show_toast(host, polled_news_notification(p));
    }
  }

  if (mailboxes_due) {
    auto answer = co_await read(std::string(service::kMailboxesPath));
    const Json* list = nullptr;
    if (answer && answer->is_object()) {
      const auto it = answer->find("mailboxes");
      if (it != answer->end() && it->is_array()) {
        list = &*it;
      }
    }
    if (list != nullptr) {
      auto changed = under_lock(host, [&](ActivityState& a) { return merge_mailboxes(a, *list); });
      if (!changed) {
        co_return false;
      }
      co_await announce_mailboxes(host, read, std::move(*changed));
    }
  }

  // `primed` is set and the title refreshed only when every merge of the cycle got its lock.
  if (under_lock(host, [](ActivityState& a) { a.primed = true; })) {
    refresh_title(host);
  }
  co_return true;
}

// The client's reads as an ApiRead; the reader owns the client.
ApiRead reader_of(Host& host, ApiClient client) {
  // The host is captured by reference, so it must outlive every read; the client is moved into the
  // reader and owned there.
  return [&host, client = std::move(client)](std::string path) {
    return api_get_json(client, *host.state, std::move(path));
  };
}

}  // namespace

asio::awaitable<void> run_polling(Host& host, ApiRead read, PollOptions options) {
  asio::steady_timer wait(co_await asio::this_coro::executor);
  for (std::uint64_t cycle = 0;; ++cycle) {
    // The token is checked again before every cycle, so polling pauses while no session is stored.
    while (current_session_token(*host.state).empty()) {
      co_await sleep_for(wait, options.no_token_wait);
    }
    // With mailbox_every 4, cycles 0, 4, 8… read the mailboxes; 0 or a negative value never reads
    // them.
    const bool due =
        options.mailbox_every > 0 && cycle % static_cast<std::uint64_t>(options.mailbox_every) == 0;
    (void)co_await poll_once(host, read, due);
    co_await sleep_for(wait, options.cycle_wait);
  }
}

void start_polling(asio::io_context& io, ApiClient client, Host& host, PollOptions options) {
  // Detached: nothing waits for the task or receives its end.
  asio::co_spawn(io, run_polling(host, reader_of(host, std::move(client)), options),
                 asio::detached);
}

asio::awaitable<void> notify_mail(Host& host, const ApiRead& read, std::string mailbox,
                                  std::string uid, Json summary, std::optional<Json> event) {
  // text_field yields "" for a numeric uid, so an event whose uid is a JSON number announces
  // nothing.
  if (mailbox.empty() || uid.empty() || uid == "0") {
    co_return;
  }
  auto detail = co_await read(mail_detail_path(mailbox, uid));
  const Json& mail = detail ? *detail : null_json();
  // When mail_notification gives nothing, no toast is shown.
  auto notification = mail_notification(mailbox, uid, mail, summary, event ? &*event : nullptr);
  if (notification) {
    show_toast(host, std::move(*notification));
  }
}

asio::awaitable<void> notify_live_mail(Host& host, ApiClient client, Json event) {
  std::string mailbox = text_field(event, {"mailbox_id"});
  std::string uid = text_field(event, {"uid"});
  // The event's "message" member is the summary when present; otherwise the whole event is.
  Json summary = event.contains("message") ? event["message"] : event;
  // Each live announcement builds its own reader, owning the client it was given.
  const ApiRead read = reader_of(host, std::move(client));
  co_await notify_mail(host, read, std::move(mailbox), std::move(uid), std::move(summary),
                       std::move(event));
}

}  // namespace qor
