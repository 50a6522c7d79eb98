// URLs as the web engine sees them: the WHATWG URL Standard's basic URL parser and serialiser, to
// the letter (tests/unit/url_conformance_test.cc holds it against the Standard's own table).
// Parsing strips leading and trailing C0 controls and spaces, removes tabs and newlines anywhere,
// reads "\" as "/" in the URLs of the special schemes (http, https, ws, wss, ftp, file), resolves a
// relative reference against a base, and percent-encodes each part with the Standard's sets. The
// host of a special URL is percent-decoded, mapped to ASCII with UTS #46 (internationalised names
// become punycode, url_idna.h) and written as an IPv4 address when it ends in a number; IPv6 hosts
// are written in their canonical form. The host of another scheme's URL is opaque (non-ASCII
// percent-encoded, case kept). An empty or default port is dropped, dot segments removed.
// Percent-escapes are kept as written. Pure; any thread.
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
  // `text` parsed with `base` as the Standard's base URL: an absolute URL, or a reference relative
  // to `base`. A text that names the base's (special) scheme without "//" ("https:x/y") is a path
  // relative to the base, as in the web engine, not a URL of its own with host "x".
  [[nodiscard]] static Result<Url> parse(std::string_view text, const Url& base);

  // The whole serialisation.
  std::string href() const;

  // In lower case, without ":".
  const std::string& scheme() const { return scheme_; }
  // "" when the URL has none (or an empty one). An IPv6 host is written in brackets; an
  // internationalised name of a special URL in punycode ("xn--…").
  const std::string& host() const { return host_; }
  // "" when absent or the scheme's default.
  const std::string& port() const { return port_; }
  // Percent-encoded; an opaque path ("someone@example.org" of a mailto:) has no leading "/".
  const std::string& path() const { return path_; }
  bool has_opaque_path() const { return opaque_path_; }
  // Percent-encoded, without "?"; nothing when the URL has no "?" at all, "" for a bare "?".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the query by an already encoded one (nothing removes the "?").
  void set_query(std::optional<std::string> encoded) { query_ = std::move(encoded); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  // The Standard's null host is has_host_ false.
  bool has_host_ = false;
  std::string host_;
  std::string port_;
  bool opaque_path_ = false;
  // A list path written out: "/" before each segment (segments never hold "/").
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
