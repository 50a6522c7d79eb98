// URLs as the web engine and the WHATWG URL Standard see them, on top of Boost.URL's RFC 3986
// parser. Parsing first does what a browser does before the grammar: it strips leading and
// trailing C0 controls and spaces, removes tabs and newlines, reads "\" as "/" and skips any run
// of slashes after the scheme of http, https, ws, wss and ftp, and percent-encodes each part with
// the Standard's sets. Boost.URL then checks the structure (on a copy encoded for its grammar).
// The scheme and (for those schemes) the host are lower-cased, IPv4 and IPv6 hosts written in
// their canonical form, an empty or default port dropped, dot segments removed and an empty path
// written as "/". Percent-escapes are kept as they are; an opaque path (mailto:, tel:,
// qorclub:?…) is left alone. Hosts with non-ASCII names are refused: the client has no IDNA
// mapping. tests/url/ compares the results with a WHATWG parser and lists what still differs.
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/result.h"

namespace qor {

class Url {
 public:
  // An absolute URL; the error is a short reason.
  [[nodiscard]] static Result<Url> parse(std::string_view text);
  // `text` as an absolute URL, or else as a reference relative to `base`.
  [[nodiscard]] static Result<Url> parse(std::string_view text, const Url& base);

  // The whole serialisation.
  std::string href() const;

  // In lower case, without ":".
  const std::string& scheme() const { return scheme_; }
  // "" when the URL has none. An IPv6 host is written in brackets.
  const std::string& host() const { return host_; }
  // "" when absent or the scheme's default.
  const std::string& port() const { return port_; }
  // Percent-encoded; an opaque path ("someone@example.org" of a mailto:) has no leading "/".
  const std::string& path() const { return path_; }
  bool has_opaque_path() const { return !has_authority_ && !path_.starts_with('/'); }
  // Percent-encoded, without "?"; nothing when the URL has no "?" at all, "" for a bare "?".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the query by an already encoded one (nothing removes the "?").
  void set_query(std::optional<std::string> encoded) { query_ = std::move(encoded); }

 private:
  std::string scheme_;
  bool has_authority_ = false;
  std::string userinfo_;
  std::string host_;
  std::string port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: "+" is a space, escapes are decoded (an invalid one stays as
// written), empty pieces between "&" are skipped.
FormPairs parse_form(std::string_view query);
// The reverse: only ASCII letters, digits and "*-._" stay; a space becomes "+"; every other byte
// becomes %XX.
std::string serialize_form(const FormPairs& pairs);

}  // namespace qor
