// The polling task: every cycle it reads the conversations and the news posts, and every fourth
// cycle the mailboxes, keeps the unread numbers and the title, and announces what grew since the
// last look. The first cycle only primes the memory. Reads that fail skip their step; the task
// never ends. And the mail announcement, which reads the mail before it announces it.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/live/api_client.h"

namespace boost::asio {
class io_context;
}

namespace qor {

struct Host;

struct PollOptions {
  // Between token reads while none is stored.
  std::chrono::milliseconds no_token_wait{2000};
  // After each cycle.
  std::chrono::milliseconds cycle_wait{8000};
  // The mailboxes are read on cycles 0, N, 2N…
  int mailbox_every = 4;
};

// One read of the API as api_get_json answers it: GET of a service path, the parsed JSON or
// nothing.
using ApiRead = std::function<boost::asio::awaitable<std::optional<Json>>(std::string path)>;

// Starts the task on the io_context's thread; its reads go through `client`. The host must
// outlive the io_context's run, and its state must exist.
void start_polling(boost::asio::io_context& io, ApiClient client, Host& host, PollOptions options);

// The task itself, reading through `read`: never returns; it ends when its frame is destroyed.
boost::asio::awaitable<void> run_polling(Host& host, ApiRead read, PollOptions options);

// Reads the mail `uid` of `mailbox` and announces it from that read, the summary and the live
// event (when there is one); a failed read announces from the summary and event alone. Nothing
// for an empty mailbox or uid, or the uid "0".
boost::asio::awaitable<void> notify_mail(Host& host, const ApiRead& read, std::string mailbox,
                                         std::string uid, Json summary, std::optional<Json> event);

// A live "mail:new" event: announces the mail it names, with a client of its own.
boost::asio::awaitable<void> notify_live_mail(Host& host, ApiClient client, Json event);

}  // namespace qor
