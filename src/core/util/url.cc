#include "core/util/url.h"

#include <algorithm>
#include <array>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <cstdint>
#include <cstdio>

namespace qor {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool is_sub_delim(char c) { return std::string_view("!$&'()*+,;=").contains(c); }
int hex_value(char c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The schemes whose URLs always have a host and a hierarchical path.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp";
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return "80";
  }
  if (scheme == "https" || scheme == "wss") {
    return "443";
  }
  return scheme == "ftp" ? "21" : "";
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::string strip(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) {
    text.remove_prefix(1);
  }
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) {
    text.remove_suffix(1);
  }
  std::string out;
  for (const char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

bool is_scheme(std::string_view text) {
  return !text.empty() && is_alpha(text.front()) && std::ranges::all_of(text, [](char c) {
    return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  });
}

enum class Part { Userinfo, Path, Query, SpecialQuery, Fragment };

// The bytes a part may hold as they are; the grammar refuses the others and the Standard encodes
// most of them ("'" in the query of a special URL is the Standard's own addition).
bool keeps(char c, Part part) {
  if (part == Part::Userinfo) {
    return is_unreserved(c) || (is_sub_delim(c) && c != ';' && c != '=');
  }
  if (is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/') {
    return !(part == Part::SpecialQuery && c == '\'');
  }
  return c == '?' && part != Part::Path;
}

void append_percent(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

// Keeps valid escapes, encodes every byte the part may not hold.
std::string encode(std::string_view text, Part part) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += text.substr(i, 3);
      i += 2;
    } else if (keeps(c, part)) {
      out += c;
    } else {
      append_percent(out, static_cast<unsigned char>(c));
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A host ends in a number when its last label (a trailing dot aside) is decimal or 0x-hex: the
// Standard then reads the whole host as IPv4 or refuses it.
bool ends_in_number(std::string_view host) {
  auto labels = split(host, '.');
  if (labels.back().empty()) {
    if (labels.size() == 1) {
      return false;
    }
    labels.pop_back();
  }
  const std::string_view last = labels.back();
  if (!last.empty() && std::ranges::all_of(last, is_digit)) {
    return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::ranges::all_of(last.substr(2), is_hex);
}

// One IPv4 part: decimal, 0x-hex or 0-octal, as the Standard reads them.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const bool valid = radix == 16 ? is_hex(c) : radix == 8 ? (c >= '0' && c <= '7') : is_digit(c);
    if (!valid) {
      return std::nullopt;
    }
    // Anything past 2^32 is out of range whatever follows.
    value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
  }
  return value;
}

Result<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return fail("invalid IPv4 host");
  }
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = ipv4_number(part);
    if (!number) {
      return fail("invalid IPv4 host");
    }
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return fail("invalid IPv4 host");
    }
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return fail("invalid IPv4 host");
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
         "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// "[…]" in the Standard's form: lower-case hex, no leading zeros, the first longest run of two or
// more zero pieces written as "::", no embedded IPv4.
Result<std::string> ipv6_host(std::string_view bracketed) {
  const auto parsed = boost::urls::parse_ipv6_address(bracketed.substr(1, bracketed.size() - 2));
  if (!parsed) {
    return fail("invalid IPv6 host");
  }
  const auto bytes = parsed->to_bytes();
  std::array<unsigned, 8> pieces{};
  for (std::size_t i = 0; i < 8; ++i) {
    pieces[i] = bytes[2 * i] * 256U + bytes[2 * i + 1];
  }
  std::size_t best = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && pieces[end] == 0) {
      ++end;
    }
    if (end - i > best_length) {
      best = i;
      best_length = end - i;
    }
    i = end == i ? i + 1 : end;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char piece[8];
    const int length = std::snprintf(piece, sizeof piece, "%x", pieces[i]);
    out.append(piece, static_cast<std::size_t>(length));
    if (i != 7) {
      out += ':';
    }
  }
  return out + "]";
}

// The host of an http(s), ws(s) or ftp URL: escapes decoded, lower case, IP addresses in their
// canonical form. Names the grammar cannot hold as a reg-name are refused, and so are non-ASCII
// names (no IDNA mapping).
Result<std::string> special_host(std::string_view raw) {
  if (raw.starts_with('[')) {
    return ipv6_host(raw);
  }
  const std::string host = lower(percent_decode(raw));
  if (host.empty()) {
    return fail("missing host");
  }
  if (std::ranges::any_of(host, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return fail("non-ASCII host");
  }
  if (ends_in_number(host)) {
    return ipv4_host(host);
  }
  if (!std::ranges::all_of(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) {
    return fail("invalid host");
  }
  return host;
}

// The host of another scheme's URL is opaque: kept as written, case included.
Result<std::string> opaque_host(std::string_view raw) {
  if (raw.starts_with('[')) {
    return ipv6_host(raw);
  }
  const bool valid = std::ranges::all_of(
      raw, [](char c) { return is_unreserved(c) || is_sub_delim(c) || c == '%'; });
  if (!valid) {
    return fail("invalid host");
  }
  return std::string(raw);
}

// Digits only, at most 65535, leading zeros dropped; the scheme's default port becomes none.
Result<std::string> canonical_port(std::string_view raw, std::string_view scheme) {
  if (raw.empty()) {
    return std::string();
  }
  if (!std::ranges::all_of(raw, is_digit)) {
    return fail("invalid port");
  }
  const auto first = raw.find_first_not_of('0');
  const std::string port(first == std::string_view::npos ? "0" : raw.substr(first));
  if (port.size() > 5 || std::stoul(port) > 65535) {
    return fail("invalid port");
  }
  return port == default_port(scheme) ? std::string() : port;
}

// userinfo@host:port, with the userinfo encoded, an empty password (or both parts empty) dropped,
// and the host and port in canonical form. The last "@" separates the userinfo: earlier ones are
// part of it.
Result<std::string> prepare_authority(std::string_view authority, std::string_view scheme) {
  std::string out;
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    out = encode(userinfo.substr(0, colon), Part::Userinfo);
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      out += ":" + encode(userinfo.substr(colon + 1), Part::Userinfo);
    }
    if (!out.empty()) {
      out += '@';
    }
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) {
      return fail("invalid IPv6 host");
    }
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) {
      return fail("invalid host");
    }
    port = after.empty() ? after : after.substr(1);
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  auto canonical = is_special(scheme) ? special_host(host) : opaque_host(host);
  if (!canonical) {
    return fail(canonical.error());
  }
  auto canonical_port_text = canonical_port(port, scheme);
  if (!canonical_port_text) {
    return fail(canonical_port_text.error());
  }
  out += *canonical;
  if (!canonical_port_text->empty()) {
    out += ":" + *canonical_port_text;
  }
  return out;
}

bool is_single_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const std::string s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Dot segments ("." and "..", also escaped) are removed; one at the end leaves a trailing "/".
std::string remove_dot_segments(std::string_view path) {
  const auto segments = split(path.substr(1), '/');
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (is_double_dot(segments[i])) {
      if (!out.empty()) {
        out.pop_back();
      }
      if (last) {
        out.emplace_back();
      }
    } else if (is_single_dot(segments[i])) {
      if (last) {
        out.emplace_back();
      }
    } else {
      out.push_back(segments[i]);
    }
  }
  std::string result;
  for (const auto segment : out) {
    result += '/';
    result += segment;
  }
  return result.empty() ? "/" : result;
}

// Path, query and fragment as written; "\" is a "/" in a special URL's path.
struct Tail {
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Tail split_tail(std::string_view rest, bool special) {
  Tail tail;
  const auto hash = rest.find('#');
  const std::string_view before_fragment = rest.substr(0, hash);
  const auto question = before_fragment.find('?');
  tail.path = before_fragment.substr(0, question);
  if (special) {
    std::ranges::replace(tail.path, '\\', '/');
  }
  if (question != std::string_view::npos) {
    tail.query = std::string(before_fragment.substr(question + 1));
  }
  if (hash != std::string_view::npos) {
    tail.fragment = std::string(rest.substr(hash + 1));
  }
  return tail;
}

// The Standard's percent-encode sets. "%" is never encoded.
enum class Set { OpaquePath, Path, Query, SpecialQuery, Fragment };

bool standard_encodes(char c, Set set) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte > 0x7E) {
    return true;
  }
  if (set == Set::OpaquePath) {
    return false;
  }
  if (c == ' ' || c == '"' || c == '<' || c == '>') {
    return true;
  }
  switch (set) {
    case Set::Fragment:
      return c == '`';
    case Set::SpecialQuery:
      return c == '#' || c == '\'';
    case Set::Query:
      return c == '#';
    default:
      return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
  }
}

std::string standard_encode(std::string_view text, Set set) {
  std::string out;
  for (const char c : text) {
    if (standard_encodes(c, set)) {
      append_percent(out, static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// An absolute URL taken apart: its scheme and canonical authority, its tail encoded the
// Standard's way, and a copy that the RFC 3986 grammar accepts, for Boost.URL to check.
struct Prepared {
  std::string head;
  bool has_authority = false;
  Tail tail;
  std::string grammar_form;
};

Result<Prepared> prepare_absolute(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !is_scheme(text.substr(0, colon))) {
    return fail("not an absolute URL");
  }
  const std::string scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  const bool special = is_special(scheme);
  Prepared prepared{.head = scheme + ":"};
  if (special || rest.starts_with("//")) {
    // A special URL reads any run of slashes (either kind) as the start of its authority.
    const auto start = special ? rest.find_first_not_of("/\\") : 2;
    rest.remove_prefix(std::min(start, rest.size()));
    const auto end = rest.find_first_of(special ? "/\\?#" : "/?#");
    auto authority = prepare_authority(rest.substr(0, end), scheme);
    if (!authority) {
      return fail(authority.error());
    }
    prepared.head += "//" + *authority;
    prepared.has_authority = true;
    rest.remove_prefix(std::min(end, rest.size()));
  }
  const Tail raw = split_tail(rest, special);
  const bool opaque = !prepared.has_authority && !raw.path.starts_with('/');
  prepared.tail.path = standard_encode(raw.path, opaque ? Set::OpaquePath : Set::Path);
  prepared.grammar_form = prepared.head + encode(raw.path, Part::Path);
  if (raw.query) {
    prepared.tail.query = standard_encode(*raw.query, special ? Set::SpecialQuery : Set::Query);
    prepared.grammar_form += "?" + encode(*raw.query, Part::Query);
  }
  if (raw.fragment) {
    prepared.tail.fragment = standard_encode(*raw.fragment, Set::Fragment);
    prepared.grammar_form += "#" + encode(*raw.fragment, Part::Fragment);
  }
  return prepared;
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
  auto prepared = prepare_absolute(strip(text));
  if (!prepared) {
    return fail(prepared.error());
  }
  // The grammar checks the structure; the parts themselves keep the Standard's encoding, which
  // leaves some bytes the grammar refuses ("|", "^", a lone "%"…) as they are.
  const auto parsed = boost::urls::parse_uri(prepared->grammar_form);
  if (!parsed) {
    return fail("not a valid URL");
  }
  Url url;
  url.scheme_ = lower(parsed->scheme());
  url.has_authority_ = parsed->has_authority();
  if (parsed->has_userinfo()) {
    url.userinfo_ = parsed->encoded_userinfo();
  }
  url.host_ = parsed->encoded_host();
  url.port_ = parsed->port();
  url.path_ = std::move(prepared->tail.path);
  url.query_ = std::move(prepared->tail.query);
  url.fragment_ = std::move(prepared->tail.fragment);
  if (is_special(url.scheme_) && url.host_.empty()) {
    return fail("missing host");
  }
  if (url.path_.starts_with('/')) {
    url.path_ = remove_dot_segments(url.path_);
  } else if (url.path_.empty() && is_special(url.scheme_)) {
    url.path_ = "/";
  }
  return url;
}

Result<Url> Url::parse(std::string_view text, const Url& base) {
  if (auto absolute = parse(text)) {
    return absolute;
  }
  const std::string reference = strip(text);
  // Text that names a scheme is absolute or nothing.
  if (const auto colon = reference.find(':');
      colon != std::string::npos && is_scheme(std::string_view(reference).substr(0, colon))) {
    return fail("not a valid URL");
  }
  // "//host/…" keeps only the base's scheme; "\\host" is the same for a special base.
  const bool special = is_special(base.scheme_);
  if (reference.starts_with("//") ||
      (special && reference.size() >= 2 && (reference[0] == '/' || reference[0] == '\\') &&
       (reference[1] == '/' || reference[1] == '\\'))) {
    return parse(base.scheme_ + ":" + reference);
  }
  if (base.has_opaque_path()) {
    return fail("not a valid URL");
  }
  // RFC 3986 section 5.2.2; parse() then removes the dot segments the Standard's way.
  const Tail ref = split_tail(reference, special);
  Url resolved = base;
  resolved.fragment_ = ref.fragment;
  if (!ref.path.empty()) {
    resolved.path_ = ref.path.starts_with('/')
                         ? ref.path
                         : resolved.path_.substr(0, resolved.path_.rfind('/') + 1) + ref.path;
    resolved.query_ = ref.query;
  } else if (ref.query) {
    resolved.query_ = ref.query;
  }
  return parse(resolved.href());
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (has_authority_) {
    out += "//";
    if (!userinfo_.empty()) {
      out += userinfo_ + "@";
    }
    out += host_;
    if (!port_.empty()) {
      out += ":" + port_;
    }
  } else if (path_.starts_with("//")) {
    // A path that starts with an empty segment would read back as an authority.
    out += "/.";
  }
  out += path_;
  if (query_) {
    out += "?" + *query_;
  }
  if (fragment_) {
    out += "#" + *fragment_;
  }
  return out;
}

FormPairs parse_form(std::string_view query) {
  FormPairs pairs;
  for (const auto piece : split(query, '&')) {
    if (piece.empty()) {
      continue;
    }
    const auto equals = piece.find('=');
    std::string name(piece.substr(0, equals));
    std::string value(equals == std::string_view::npos ? "" : piece.substr(equals + 1));
    std::ranges::replace(name, '+', ' ');
    std::ranges::replace(value, '+', ' ');
    pairs.emplace_back(percent_decode(name), percent_decode(value));
  }
  return pairs;
}

std::string serialize_form(const FormPairs& pairs) {
  const auto append = [](std::string& out, std::string_view text) {
    for (const char c : text) {
      if (is_alpha(c) || is_digit(c) || c == '*' || c == '-' || c == '.' || c == '_') {
        out += c;
      } else if (c == ' ') {
        out += '+';
      } else {
        append_percent(out, static_cast<unsigned char>(c));
      }
    }
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) {
      out += '&';
    }
    append(out, name);
    out += '=';
    append(out, value);
  }
  return out;
}

}  // namespace qor
