// The URL reader on any text, alone and against a base, and the mapping of the client's own
// links. Beside the sanitizers, the checks are what the readers promise: a serialisation reads
// back as itself, a mapped link always opens a page of the service, and a text resolved against a
// base names the same host as the web engine's parser would:
// - an input is a text, or a text, the byte 0xFF (never part of UTF-8) and a base; without a base
//   the text is also resolved against the service root;
// - without "//" (or "\\", "/\", "\/"), a text keeps the base's host (or has none), unless it
//   names another special scheme ("http:x" against an https base is http://x/);
// - where the text and the base are UTF-8 and Node.js is at hand, Node's WHATWG URL (a child
//   process fed one case a line) and the reader agree on the host wherever both succeed. Set
//   QOR_FUZZ_NODE=0 to leave Node out.
// scripts/fuzz.sh seeds the corpus with the URL Standard's conformance table when
// ../shared/url/urltestdata.json is there.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/links/deep_links.h"
#include "core/service/service.h"
#include "core/util/json.h"
#include "core/util/text.h"
#include "core/util/url.h"

extern char** environ;

namespace {

void check(bool promise) {
  if (!promise) {
    std::abort();
  }
}

void read_back(const qor::Url& url) {
  const auto again = qor::Url::parse(url.href());
  check(again.has_value() && again->href() == url.href());
}

// Node's side: a case a line in, its answer a line out.
constexpr const char* kNodeScript =
    "const rl = require('node:readline').createInterface({input: process.stdin});"
    "rl.on('line', (line) => {"
    "  const [text, base] = JSON.parse(line);"
    "  let answer = null;"
    "  try { const u = new URL(text, base ?? undefined); answer = [u.hostname, u.href]; } catch {}"
    "  process.stdout.write(JSON.stringify(answer) + '\\n');"
    "});";

// Node.js as a child: a line [text, base or null] in, a line [hostname, href] or null out.
class Node {
 public:
  static Node& instance() {
    static Node node;
    return node;
  }

  struct Parsed {
    std::string hostname;
    std::string href;
  };

  // Node's reading of `text` against `base`: nothing when Node is not there, an empty optional
  // when its URL fails.
  std::optional<std::optional<Parsed>> parse(const std::string& text,
                                             const std::optional<std::string>& base) {
    if (in_ < 0) {
      return std::nullopt;
    }
    const qor::Json request = qor::Json::array({text, base ? qor::Json(*base) : qor::Json()});
    if (!write_all(request.dump() + "\n")) {
      stop("writing to it failed");
      return std::nullopt;
    }
    const auto reply = read_line();
    if (!reply) {
      stop("it ended");
      return std::nullopt;
    }
    const qor::Json parsed = qor::Json::parse(*reply);
    if (parsed.is_null()) {
      return std::optional<Parsed>();
    }
    return Parsed{parsed.at(0).get<std::string>(), parsed.at(1).get<std::string>()};
  }

 private:
  Node() {
    const char* wanted = std::getenv("QOR_FUZZ_NODE");
    if (wanted && std::string_view(wanted) == "0") {
      return;
    }
    signal(SIGPIPE, SIG_IGN);
    std::array<int, 2> to_child{};
    std::array<int, 2> from_child{};
    if (pipe2(to_child.data(), O_CLOEXEC) != 0 || pipe2(from_child.data(), O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::array<char*, 4> argv = {const_cast<char*>("node"), const_cast<char*>("-e"),
                                 const_cast<char*>(kNodeScript), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    if (spawned != 0) {
      close(to_child[1]);
      close(from_child[0]);
      std::fprintf(stderr, "url_fuzz: no node, the host is not compared with Node's URL\n");
      return;
    }
    in_ = to_child[1];
    out_ = from_child[0];
  }

  // Plain system calls, each tried again when a signal interrupts it: libFuzzer's timer signal
  // does not restart them.
  bool write_all(std::string_view data) const {
    while (!data.empty()) {
      const auto written = write(in_, data.data(), data.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        return false;
      }
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  std::optional<std::string> read_line() {
    while (true) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      std::array<char, 4096> chunk{};
      const auto got = read(out_, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return std::nullopt;
      }
      pending_.append(chunk.data(), static_cast<std::size_t>(got));
    }
  }

  void stop(const char* why) {
    std::fprintf(stderr, "url_fuzz: Node's URL is left out: %s\n", why);
    close(in_);
    close(out_);
    in_ = -1;
    out_ = -1;
  }

  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// The text as the parser reads it: no tabs or newlines.
std::string without_tabs_and_newlines(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

bool has_double_slash(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if ((text[i] == '/' || text[i] == '\\') && (text[i + 1] == '/' || text[i + 1] == '\\')) {
      return true;
    }
  }
  return false;
}

// The scheme the text starts with (leading C0 controls and spaces aside), lower-cased.
std::optional<std::string> scheme_of(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
    text.remove_prefix(1);
  }
  std::string scheme;
  for (const char c : text) {
    if (c == ':') {
      return scheme.empty() ? std::nullopt : std::optional(scheme);
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(other && !scheme.empty())) {
      return std::nullopt;
    }
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return std::nullopt;
}

// The same host as Node's URL where both succeed. With QOR_FUZZ_NODE_HREF=1 (a search for
// differences, not part of fuzz.sh's run) a different serialisation is printed too, for a look
// at each: Node's own parser has its bugs.
void compare_with_node(const qor::Url& url, std::string_view text,
                       const std::optional<std::string>& base) {
  static const bool href = [] {
    const char* wanted = std::getenv("QOR_FUZZ_NODE_HREF");
    return wanted && std::string_view(wanted) == "1";
  }();
  const auto node = Node::instance().parse(std::string(text), base);
  if (!node || !*node) {
    return;
  }
  if (url.host() != (*node)->hostname || (href && url.href() != (*node)->href)) {
    const qor::Json difference = {{"input", std::string(text)},
                                  {"base", base ? qor::Json(*base) : qor::Json()},
                                  {"client", url.href()},
                                  {"node", (*node)->href}};
    std::fprintf(stderr, "url_fuzz: differs from Node: %s\n", difference.dump().c_str());
  }
  check(url.host() == (*node)->hostname);
}

void check_with_base(std::string_view text, std::string_view base_text) {
  const auto base = qor::Url::parse(base_text);
  if (!base) {
    return;
  }
  const auto url = qor::Url::parse(text, *base);
  if (url) {
    read_back(*url);
    const std::string plain = without_tabs_and_newlines(text);
    const auto scheme = scheme_of(plain);
    const bool other_special_scheme =
        scheme && *scheme != base->scheme() && is_special(*scheme) && *scheme != "file";
    if (!has_double_slash(plain) && !other_special_scheme) {
      check(url->host() == base->host() || url->host().empty());
    }
  }
  if (url && qor::is_valid_utf8(text) && qor::is_valid_utf8(base_text)) {
    compare_with_node(*url, text, std::string(base_text));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto separator = input.find('\xFF');
  const std::string_view text = input.substr(0, separator);
  if (separator != std::string_view::npos) {
    check_with_base(text, input.substr(separator + 1));
  } else {
    check_with_base(text, qor::service::base_url());
  }
  if (const auto url = qor::Url::parse(text)) {
    read_back(*url);
    if (qor::is_valid_utf8(text)) {
      compare_with_node(*url, text, std::nullopt);
    }
  }
  (void)qor::parse_form(text);
  if (const auto page = qor::map_deep_link(text)) {
    check(page->starts_with(qor::service::base_url()));
  }
  return 0;
}
