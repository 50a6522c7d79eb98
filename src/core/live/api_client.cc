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
namespace {

namespace asio = boost::asio;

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

CURLcode trust_dev_ca(CURL* /*curl*/, void* ssl_context, void* user) {
  const auto* hook = static_cast<const TrustHook*>(user);
  add_dev_trust(static_cast<SSL_CTX*>(ssl_context), hook->host, *hook->env);
  return CURLE_OK;
}

std::optional<Json> get_blocking(const ApiClient& client, AppState& state, const std::string& url,
                                 const std::string& token) {
  // Thread-safe in this libcurl; done once, before the first handle.
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) {
    return std::nullopt;
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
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
  Transfer transfer{curl.get(), client.max_body_bytes, {}};
  const std::string user_agent = service::http_user_agent();

  // A setting this libcurl refuses stays at its default: the request is made all the same.
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, trust_dev_ca);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trust);
  const CURLcode result = curl_easy_perform(c);

  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status == 401 || status == 403) {
    // Background reads fail silently: a file or lock error has nowhere to go.
    (void)save_session(state, "");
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
