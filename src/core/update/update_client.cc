#include "core/update/update_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "core/live/tls_trust.h"
#include "core/service/build_config.h"
#include "core/update/manifest.h"
#include "core/update/panel.h"
#include "core/update/update_folder.h"
#include "core/util/sha256.h"
#include "core/util/url.h"

namespace qor {
namespace {

namespace asio = boost::asio;
using SteadyClock = std::chrono::steady_clock;

// A redirect chain longer than this is a loop.
constexpr int kMaxRedirects = 10;
// The manifest is small; a longer answer is not one.
constexpr std::size_t kMaxManifestBody = 1024 * 1024;

// Runs a blocking call on the pool and awaits its value.
template <typename F>
asio::awaitable<std::invoke_result_t<F>> on_pool(asio::thread_pool& pool, F call) {
  co_return co_await asio::co_spawn(
      pool,
      [call = std::move(call)]() -> asio::awaitable<std::invoke_result_t<F>> { co_return call(); },
      asio::use_awaitable);
}

// Receives each piece of a successful answer's body with the declared length (none when the
// answer declares none); false stops the transfer.
using BodySink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> length)>;

struct Response {
  CURL* curl;
  const BodySink* sink;
  bool sink_refused = false;
  std::optional<std::optional<std::uint64_t>> length;
};

long status_of(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  const long status = status_of(response->curl);
  if (status >= 300 && status < 400) {
    return size * count;  // a redirect's own body
  }
  if (status >= 400) {
    return 0;  // error answers are not read
  }
  if (!response->length) {
    curl_off_t declared = -1;
    curl_easy_getinfo(response->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    response->length =
        declared >= 0 ? std::optional(static_cast<std::uint64_t>(declared)) : std::nullopt;
  }
  if (!(*response->sink)(std::string_view(data, size * count), *response->length)) {
    response->sink_refused = true;
    return 0;
  }
  return size * count;
}

// Called by libcurl about once a second even while nothing arrives.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stopping = static_cast<const std::atomic<bool>*>(user);
  return stopping != nullptr && stopping->load() ? 1 : 0;
}

struct TrustHook {
  std::string host;
  const Environment* env;
};

CURLcode trust_dev_ca(CURL* /*curl*/, void* ssl_context, void* user) {
  const auto* hook = static_cast<const TrustHook*>(user);
  add_dev_trust(static_cast<SSL_CTX*>(ssl_context), hook->host, *hook->env);
  return CURLE_OK;
}

// GET `url` with the client's user agent, feeding the body to `sink`. Redirects are followed
// only to https addresses on the service hosts, each hop checked here rather than by libcurl.
// `timeout` covers the whole exchange, redirects included. On failure: the client's message, or
// an empty text when the sink stopped the transfer (the sink knows why).
Result<void> http_get(const UpdateClient& client, std::string url,
                      std::chrono::milliseconds timeout, const BodySink& sink) {
  // Thread-safe in this libcurl; done once, before the first handle.
  static const CURLcode global_init = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global_init != CURLE_OK) {
    return fail(curl_easy_strerror(global_init));
  }
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) {
    return fail("the HTTP client could not be created");
  }
  CURL* curl = handle.get();
  const std::string user_agent = service::http_user_agent();
  char message[CURL_ERROR_SIZE] = {};
  const auto deadline = SteadyClock::now() + timeout;
  for (int hop = 0;; ++hop) {
    const auto parsed = boost::urls::parse_absolute_uri(url);
    TrustHook trust{parsed ? std::string(parsed->host_address()) : std::string(), &client.env};
    Response response{curl, &sink};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) {
      return fail("operation timed out");
    }
    // A setting this libcurl refuses stays at its default: the request is made all the same.
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A transfer that ends during its name lookup (time limit or stop) leaves the lookup thread
    // to finish on its own: getaddrinfo cannot be interrupted, and waiting for it would hold up
    // quit.
    curl_easy_setopt(curl, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Fewer, larger pieces: each one is written, hashed and reported.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, trust_dev_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &trust);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, client.stopping);
    message[0] = '\0';
    const CURLcode result = curl_easy_perform(curl);
    const long status = status_of(curl);
    if (status >= 400 && status <= 599) {
      return fail("HTTP status " + std::to_string(status) + " for url (" + url + ")");
    }
    if (response.sink_refused) {
      return fail("");
    }
    if (result != CURLE_OK) {
      return fail(message[0] != '\0' ? std::string(message) : curl_easy_strerror(result));
    }
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (status < 300 || status > 399 || location == nullptr) {
      return {};
    }
    if (hop == kMaxRedirects) {
      return fail("too many redirects");
    }
    if (!service::is_service_url(location, client.hosts)) {
      return fail("redirect refused: not an https address of the service");
    }
    url = location;
  }
}

std::string address_now(const UpdateClient& client, const Host& host) {
  const std::uint64_t now = host.clock.now_ms();
  return client.manifest_address ? client.manifest_address(now) : manifest_url(now);
}

Result<UpdateManifest> fetch_manifest(const UpdateClient& client, std::string url) {
  std::string body;
  std::string error;
  const BodySink collect = [&](std::string_view chunk, std::optional<std::uint64_t>) {
    if (body.size() + chunk.size() > kMaxManifestBody) {
      error = "manifest larger than " + std::to_string(kMaxManifestBody) + " bytes";
      return false;
    }
    body.append(chunk);
    return true;
  };
  if (auto got = http_get(client, std::move(url), client.check_timeout, collect); !got) {
    return fail(got.error().empty() ? error : got.error());
  }
  return read_manifest(body);
}

std::string system_error_text() { return std::strerror(errno); }

// Writes the package to its partial file as it arrives, hashing and reporting every piece.
class UpdateFileWriter {
 public:
  UpdateFileWriter(Host& host, std::filesystem::path temp_parent, std::string_view file_name,
                   std::uint64_t max_bytes)
      : host_(host),
        temp_parent_(std::move(temp_parent)),
        file_name_(file_name),
        max_bytes_(max_bytes) {}
  ~UpdateFileWriter() { close_file(); }
  UpdateFileWriter(const UpdateFileWriter&) = delete;
  UpdateFileWriter& operator=(const UpdateFileWriter&) = delete;

  // The folder and the partial file, created (truncated) when the first piece arrives.
  bool open() {
    auto folder = prepare_update_folder(temp_parent_);
    if (!folder) {
      error_ = folder.error();
      return false;
    }
    folder_ = *folder;
    // The package is read, never run: owner-only.
    fd_ =
        ::open(partial_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0 || ::fchmod(fd_, 0600) != 0) {
      error_ = system_error_text();
      return false;
    }
    // Measured once the partial file of an earlier try is emptied.
    struct statvfs space{};
    if (::fstatvfs(fd_, &space) != 0) {
      error_ = system_error_text();
      return false;
    }
    max_bytes_ = std::min<std::uint64_t>(
        max_bytes_, static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize);
    return true;
  }

  bool write(std::string_view chunk, std::optional<std::uint64_t> length) {
    if (fd_ < 0 && !open()) {
      return false;
    }
    if ((length && *length > max_bytes_) || chunk.size() > max_bytes_ - received_) {
      // What came so far goes too: it would only hold the space the bound protects.
      close_file();
      std::error_code ignored;
      std::filesystem::remove(partial_path(), ignored);
      error_ = "update_too_large";
      return false;
    }
    for (std::string_view rest = chunk; !rest.empty();) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0) {
        error_ = system_error_text();
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
    digest_.update(chunk);
    received_ += chunk.size();
    push_update_state(host_, download_progress_state(received_, length));
    return true;
  }

  // After the whole body: closes the file and, when the checksum matches, gives it its final
  // name. The partial file of a mismatch is removed.
  Result<DownloadedUpdate> finish(const std::string& expected_sha256,
                                  const std::function<Result<void>()>& check_package) {
    if (fd_ < 0 && !open()) {
      return fail(error_);
    }
    if (!close_file()) {
      return fail(error_);
    }
    push_update_state(host_, download_verifying_state());
    const std::string actual = digest_.hex_digest();
    std::error_code ignored;
    if (actual != expected_sha256) {
      std::filesystem::remove(partial_path(), ignored);
      return fail("update_hash_mismatch");
    }
    if (auto checked = check_package(); !checked) {
      std::filesystem::remove(partial_path(), ignored);
      return fail(checked.error());
    }
    const auto final_path = folder_ / file_name_;
    std::filesystem::remove(final_path, ignored);
    if (::rename(partial_path().c_str(), final_path.c_str()) != 0) {
      return fail(system_error_text());
    }
    return DownloadedUpdate{final_path, actual};
  }

  const std::string& error() const { return error_; }

  std::filesystem::path partial_path() const { return folder_ / (file_name_ + ".part"); }

 private:
  bool close_file() {
    if (fd_ < 0) {
      return true;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
      error_ = system_error_text();
      return false;
    }
    return true;
  }

  Host& host_;
  std::filesystem::path temp_parent_;
  std::string file_name_;
  std::uint64_t max_bytes_;
  std::filesystem::path folder_;
  int fd_ = -1;
  Sha256 digest_;
  std::uint64_t received_ = 0;
  std::string error_;
};

Result<DownloadedUpdate> download_package(const UpdateClient& client, Host& host,
                                          const UpdateManifest& manifest,
                                          const std::filesystem::path& temp_parent) {
  const UpdateFile file = update_file(manifest);
  UpdateFileWriter writer(host, temp_parent, file.file_name, client.max_download_bytes);
  const BodySink sink = [&](std::string_view chunk, std::optional<std::uint64_t> length) {
    return writer.write(chunk, length);
  };
  // Validated: the address parses, and this form of it is a service address.
  const auto url = Url::parse(file.url);
  if (!url) {
    return fail(url.error());
  }
  if (auto got = http_get(client, url->href(), client.download_timeout, sink); !got) {
    return fail(got.error().empty() ? writer.error() : got.error());
  }
  auto downloaded = writer.finish(file.sha256, [&]() -> Result<void> {
    return client.check_package(writer.partial_path(), manifest.version);
  });
  if (downloaded) {
    downloaded->version = manifest.version;
  }
  return downloaded;
}

Result<std::optional<UpdateManifest>> remembered_manifest(AppState& state) {
  return state.update_state.with([](const UpdateState& s) { return s.manifest; });
}

// The download after the busy flag was taken: every failure here is shown in the panel.
asio::awaitable<Result<Json>> download_claimed(const UpdateClient& client, Host& host) {
  auto manifest = remembered_manifest(*host.state);
  if (!manifest) {
    co_return fail(manifest.error());
  }
  // A remembered newer manifest is used as it is; otherwise the service is asked again.
  if (!*manifest || !update_available(**manifest, build::kVersion)) {
    auto checked = co_await run_update_check(client, host);
    if (!checked) {
      co_return fail(checked.error());
    }
    if (!(*checked)["updateAvailable"].get<bool>()) {
      co_return fail("no_update_available");
    }
    manifest = remembered_manifest(*host.state);
    if (!manifest) {
      co_return fail(manifest.error());
    }
    if (!*manifest) {
      co_return fail("update_manifest_missing");
    }
  }
  const UpdateManifest chosen = **manifest;
  push_update_state(host, download_starting_state());
  auto temp = host.paths.temp_dir();
  if (!temp) {
    co_return fail(temp.error());
  }
  auto fetch = [&client, &host, &chosen, &temp] {
    return download_package(client, host, chosen, *temp);
  };
  auto downloaded = co_await on_pool(client.blocking, std::move(fetch));
  if (!downloaded) {
    co_return fail(downloaded.error());
  }
  const std::string path = downloaded->path.string();
  auto stored =
      host.state->update_state.with([&](UpdateState& s) { s.downloaded = std::move(*downloaded); });
  if (!stored) {
    co_return fail(stored.error());
  }
  co_return Json{{"ok", true}, {"ready", true}, {"path", path}};
}

asio::awaitable<void> update_task(Host& host, UpdateClient client, UpdateSchedule schedule) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(schedule.first_check);
  if (auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable)); error) {
    co_return;
  }
  for (;;) {
    // A failed check is dropped; the next one comes at its time.
    auto result = co_await run_update_check(client, host);
    if (result && (*result)["updateAvailable"] == true) {
      prompt_update(host, *result);
    }
    timer.expires_after(schedule.interval);
    if (auto [error] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable)); error) {
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<Result<Json>> run_update_check(const UpdateClient& client, Host& host) {
  // Named, not temporaries of the co_await: g++ 12 destroys such temporaries twice.
  const std::string url = address_now(client, host);
  auto fetch = [&client, &url] { return fetch_manifest(client, url); };
  auto manifest = co_await on_pool(client.blocking, std::move(fetch));
  if (!manifest) {
    co_return fail(manifest.error());
  }
  if (auto valid = validate_manifest(*manifest, client.hosts); !valid) {
    co_return fail(valid.error());
  }
  Json result = check_result(*manifest, build::kVersion);
  auto stored =
      host.state->update_state.with([&](UpdateState& s) { s.manifest = std::move(*manifest); });
  if (!stored) {
    co_return fail(stored.error());
  }
  co_return result;
}

asio::awaitable<Result<Json>> download_update(const UpdateClient& client, Host& host) {
  auto claimed = host.state->update_state.with([](UpdateState& s) {
    if (s.download_busy) {
      return false;
    }
    s.download_busy = true;
    return true;
  });
  if (!claimed) {
    co_return fail(claimed.error());
  }
  if (!*claimed) {
    co_return fail("update_download_busy");
  }
  auto outcome = co_await download_claimed(client, host);
  if (outcome) {
    push_update_state(host, download_ready_state());
  }
  (void)host.state->update_state.with([](UpdateState& s) { s.download_busy = false; });
  if (!outcome) {
    push_update_state(host, download_failed_state(outcome.error()));
  }
  co_return outcome;
}

void start_update_task(asio::io_context& io, Host& host, UpdateClient client,
                       UpdateSchedule schedule) {
  asio::co_spawn(io, update_task(host, std::move(client), schedule), asio::detached);
}

}  // namespace qor
