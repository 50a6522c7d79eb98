#include "core/live/api_client.h"

#include <curl/curl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <memory>

#include "core/live/tls_trust.h"
#include "core/state/session_store.h"
#include "core/util/json.h"

namespace qor {

struct ApiConnections::Handles {
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi{curl_multi_init(),
                                                              curl_multi_cleanup};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{curl_easy_init(), curl_easy_cleanup};
};

ApiConnections::ApiConnections() : free_("api_connections_lock", {}) {}
ApiConnections::~ApiConnections() = default;

std::unique_ptr<ApiConnections::Handles> ApiConnections::borrow() {
  auto taken = free_.with([](std::vector<std::unique_ptr<Handles>>& free) {
    std::unique_ptr<Handles> last;
    if (!free.empty()) {
      last = std::move(free.back());
      free.pop_back();
    }
    return last;
  });
  if (taken && *taken) {
    return std::move(*taken);
  }
  auto made = std::make_unique<Handles>();
  if (!made->multi || !made->easy) {
    return nullptr;
  }
  return made;
}

void ApiConnections::give_back(std::unique_ptr<Handles> handles) {
  // At most this many idle handle pairs (and connections) are kept.
  constexpr std::size_t kMaxIdleHandles = 4;
  (void)free_.with([&](std::vector<std::unique_ptr<Handles>>& free) {
    if (free.size() < kMaxIdleHandles) {
      free.push_back(std::move(handles));
    }
  });
}

namespace {

namespace asio = boost::asio;

// How long a transfer waits on the network before it looks at the stop signal again.
constexpr int kStopCheckMs = 100;

struct Transfer {
  CURL* curl;
  std::size_t max_body_bytes;
  std::string body;
};

struct TrustHook {
  std::string host;
  const Environment* env;
};

// Error answers are not read: the transfer stops at their first body bytes.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400 || transfer->body.size() + size * count > transfer->max_body_bytes) {
    return 0;
  }
  transfer->body.append(data, size * count);
  return size * count;
}

// Runs the transfer to its end, or abandons it once the runtime stops. The connection stays in
// the multi handle's cache for the next transfer.
CURLcode perform(CURLM* multi, CURL* curl, const std::atomic<bool>& stopping) {
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    return CURLE_OUT_OF_MEMORY;
  }
  int running = 1;
  CURLMcode state = CURLM_OK;
  while (state == CURLM_OK && running > 0 && !stopping) {
    state = curl_multi_perform(multi, &running);
    if (state == CURLM_OK && running > 0) {
      state = curl_multi_poll(multi, nullptr, 0, kStopCheckMs, nullptr);
    }
  }
  CURLcode result = CURLE_ABORTED_BY_CALLBACK;
  int left = 0;
  while (const CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE) {
      result = message->data.result;
    }
  }
  curl_multi_remove_handle(multi, curl);
  return result;
}

CURLcode trust_dev_ca(CURL* /*curl*/, void* ssl_context, void* user) {
  const auto* hook = static_cast<const TrustHook*>(user);
  add_dev_trust(static_cast<SSL_CTX*>(ssl_context), hook->host, *hook->env);
  return CURLE_OK;
}

std::optional<Json> get_blocking(const ApiClient& client, AppState& state, const std::string& url,
                                 const std::string& token) {
  // Thread-safe in this libcurl; done once, before the first handle.
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK || client.stopping) {
    return std::nullopt;
  }
  auto handles = client.connections->borrow();
  if (!handles) {
    return std::nullopt;
  }
  curl_slist* list = curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str());
  list = list != nullptr ? curl_slist_append(list, "Accept: application/json") : nullptr;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);
  if (!headers) {
    return std::nullopt;
  }
  const auto base = boost::urls::parse_uri(client.base_url);
  TrustHook trust{base ? std::string(base->host_address()) : std::string(), &client.env};
  CURL* c = handles->easy.get();
  Transfer transfer{c, client.max_body_bytes, {}};
  const std::string user_agent = service::http_user_agent();

  // A setting this libcurl refuses stays at its default: the request is made all the same.
  curl_easy_reset(c);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends during its name lookup (time limit or stop) leaves the lookup thread to
  // finish on its own: getaddrinfo cannot be interrupted, and waiting for it would hold up quit.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, trust_dev_ca);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trust);
  const CURLcode result = perform(handles->multi.get(), c, client.stopping);

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  client.connections->give_back(std::move(handles));
  if (status == 401 || status == 403) {
    // The refusal speaks for this token only: a session stored meanwhile stays.
    if (sign_out_if_current(state, token) && client.signed_out) {
      client.signed_out();
    }
    return std::nullopt;
  }
  if (result != CURLE_OK || status >= 400) {
    return std::nullopt;
  }
  auto parsed = parse_json(transfer.body, {.max_bytes = client.max_body_bytes});
  if (!parsed) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

asio::awaitable<std::optional<Json>> run_get(const ApiClient& client, AppState& state,
                                             std::string url, std::string token) {
  co_return get_blocking(client, state, url, token);
}

}  // namespace

asio::awaitable<std::optional<Json>> api_get_json(const ApiClient& client, AppState& state,
                                                  std::string path) {
  std::string token = current_session_token(state);
  if (token.empty()) {
    co_return std::nullopt;
  }
  const auto first = path.find_first_not_of('/');
  std::string url =
      client.base_url +
      std::string(first == std::string_view::npos ? std::string_view() : path.substr(first));
  auto request = run_get(client, state, std::move(url), std::move(token));
  co_return co_await asio::co_spawn(client.blocking, std::move(request), asio::use_awaitable);
}

}  // namespace qor
