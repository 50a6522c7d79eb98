/*
 * Parses and serialises URLs by the URL Standard's state machine. UrlParser::run strips the input,
 * then parse feeds step each byte and a final kEof. step switches on state_ and may move pointer_
 * back or forward to reread a byte in another state. Path segments collect in segments_ and are
 * joined into path_ only at the end. parse_host sends hosts to the IPv6, opaque, domain or IPv4
 * parser. Url::href reassembles the fields, and parse_form and serialize_form handle form-encoded
 * name/value pairs.
 */
#include "core/util/url.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "core/util/url_idna.h"

namespace qor {
namespace {

// Upper case, as percent-escapes are written here.
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// Stands for the end of the input in the state machine.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
}
char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), lower_char);
  return out;
}

// Only these schemes take "\" as a slash, refuse an empty host and use the special query set.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// An explicit port equal to this is dropped while parsing. Other schemes get the empty string,
// which a parsed port never equals.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return "80";
  }
  if (scheme == "https" || scheme == "wss") {
    return "443";
  }
  return scheme == "ftp" ? "21" : "";
}

// The Standard's percent-encode sets, on bytes: every byte of a non-ASCII code point is in all
// of them, and "%" in none.
enum class Set { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_query_set(unsigned char c) {
  return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}

bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}';
}

bool in_set(unsigned char c, Set set) {
  // DEL, the C0 controls and every byte from 0x80 up fall here; for C0Control that is the whole
  // set.
  if (c < 0x20 || c > 0x7E) {
    return true;
  }
  switch (set) {
    case Set::C0Control:
      return false;
    case Set::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query:
      return in_query_set(c);
    case Set::SpecialQuery:
      return in_query_set(c) || c == '\'';
    case Set::Path:
      return in_path_set(c);
    case Set::Userinfo:
      return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
  }
  return true;
}

void append_percent(std::string& out, unsigned char byte) {
  out += '%';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xF];
}

void append_encoded(std::string& out, char c, Set set) {
  if (in_set(static_cast<unsigned char>(c), set)) {
    append_percent(out, static_cast<unsigned char>(c));
  } else {
    out += c;
  }
}

std::string encode(std::string_view text, Set set) {
  std::string out;
  for (const char c : text) {
    append_encoded(out, c, set);
  }
  return out;
}

// A "%" without two hex digits after it is copied as it stands, and a decoded byte may be any
// value.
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

// The result always has at least one part: an empty text gives one empty part, and "a..b" gives
// "a", "", "b".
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

// Leading and trailing C0 controls and spaces go; tabs and newlines go anywhere.
std::string strip(std::string_view text) {
  // Bytes up to 0x20 count as controls or spaces here; every non-ASCII byte is above that and
  // stays.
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

// ---- Hosts ----------------------------------------------------------------------------------

// One IPv4 part: decimal, 0x-hex or 0-octal; "0x" alone is 0.
std::optional<std::uint64_t> ipv4_number(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  // The prefix picks the radix: "0x12" is hex 18, "012" is octal 10, and a lone "0" stays decimal.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    // hex_value serves all three radixes because the digit has already been checked against its
    // radix.
    const bool valid = radix == 16 ? is_hex(c) : radix == 8 ? (c >= '0' && c <= '7') : is_digit(c);
    if (!valid) {
      return std::nullopt;
    }
    // Anything past 2^32 is out of range whatever follows.
    value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
  }
  return value;
}

// The last label (a trailing dot aside) is decimal or an IPv4 number: the host is an IPv4
// address or nothing.
bool ends_in_number(std::string_view host) {
  auto labels = split(host, '.');
  // A trailing dot gives an empty last part, which is dropped unless it is the only one, so
  // "1.2.3." tests "3".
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
  // This also covers hex and octal labels such as "0x1f"; a label like "com" fails, and the host
  // stays a domain.
  return ipv4_number(last).has_value();
}

Result<std::string> ipv4_host(std::string_view host) {
  auto parts = split(host, '.');
  // As in ends_in_number, one trailing dot is allowed.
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
  // Only the last part may exceed 255.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return fail("invalid IPv4 host");
    }
  }
  // With n parts, the last fills 5 - n bytes. For "127.1" it must be below 2^24, and the address
  // is (127 << 24) + 1, that is 127.0.0.1.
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

// The Standard's IPv6 parser, then its serialiser: lower-case hex, no leading zeros, the first
// longest run of two or more zero pieces written as "::", no embedded IPv4.
Result<std::string> ipv6_host(std::string_view input) {
  std::array<unsigned, 8> address{};
  std::size_t piece = 0;
  // The piece index where "::" stood. The pieces read after it are moved to the end once parsing
  // is done.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof;
  };
  const Result<std::string> invalid = fail("invalid IPv6 host");
  // A leading ":" is valid only as "::"; piece 0 stays zero and compression is marked at 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return invalid;
    }
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) {
      return invalid;
    }
    // This colon follows one that ended a piece, so it forms "::"; a second "::" is refused.
    if (at(p) == ':') {
      if (compress) {
        return invalid;
      }
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece has at most four hex digits; a fifth stays unread and then fails the separator check
    // below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A "." means the digits just read began an embedded IPv4 address. The pointer rewinds to
    // those digits, and since the address fills two pieces it must start at piece 6 or earlier.
    if (at(p) == '.') {
      if (length == 0) {
        return invalid;
      }
      p -= length;
      if (piece > 6) {
        return invalid;
      }
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return invalid;
          }
        }
        if (!is_digit(at(p))) {
          return invalid;
        }
        while (is_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return invalid;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return invalid;
          }
          ++p;
        }
        // Each number shifts into the current piece, and the piece is full after the second and
        // fourth numbers: 192.168 becomes 0xC0A8.
        address[piece] = address[piece] * 0x100 + *ipv4_piece;
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return invalid;
      }
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single trailing ":" is refused.
      if (at(p) == kEof) {
        return invalid;
      }
    } else if (at(p) != kEof) {
      return invalid;
    }
    address[piece++] = value;
  }
  // The pieces after the compression point are swapped to the end, last first. For "1::2", 1 lands
  // at index 0 and compress is 2 ("::" always stands for at least piece 1); 2 lands at index 2,
  // and one swap moves it to 7: 1,0,0,0,0,0,0,2.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", all eight pieces must be given.
    return invalid;
  }

  // best_length starts at 1, so only runs of two or more zero pieces are compressed, and the
  // strict ">" keeps the first of equal runs.
  std::size_t best = 8;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t end = i;
    while (end < 8 && address[end] == 0) {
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
    // A run at the start writes "::". Elsewhere the previous piece already wrote one ":", so one
    // more makes "::", and a run that reaches piece 7 leaves the output ending in "::".
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::array<char, 8> text{};
    // %x prints lower case without leading zeros. A piece is at most 0xffff, so four digits and
    // the terminator fit in eight bytes.
    const int length = std::snprintf(text.data(), text.size(), "%x", address[i]);
    out.append(text.data(), static_cast<std::size_t>(length));
    if (i != 7) {
      out += ':';
    }
  }
  return out + "]";
}

bool is_forbidden_host_byte(char c) {
  // The explicit length of 17 keeps the leading NUL in the set.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).contains(c);
}

bool is_forbidden_domain_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_byte(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// The Standard's "domain to ASCII" (beStrict false). A plain ASCII name without an "xn--" label
// only needs lower case; anything else goes through UTS #46.
Result<std::string> domain_to_ascii(std::string_view domain) {
  // Only all-ASCII names with no label starting "xn--", in any case, are merely lower-cased; all
  // other names go to idna_domain_to_ascii.
  const bool ascii =
      std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool punycode = std::ranges::any_of(
      split(domain, '.'), [](std::string_view label) { return lower(label).starts_with("xn--"); });
  std::string result;
  if (ascii && !punycode) {
    result = lower(domain);
  } else if (auto mapped = idna_domain_to_ascii(domain)) {
    result = std::move(*mapped);
  } else {
    return fail("invalid international host");
  }
  if (result.empty()) {
    return fail("missing host");
  }
  return result;
}

// The Standard's host parser; `special` is false for an opaque host.
Result<std::string> parse_host(std::string_view input, bool special) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) {
      return fail("invalid IPv6 host");
    }
    return ipv6_host(input.substr(1, input.size() - 2));
  }
  if (!special) {
    if (std::ranges::any_of(input, is_forbidden_host_byte)) {
      return fail("invalid host");
    }
    // An opaque host keeps its bytes and percent-encodes only controls, DEL and non-ASCII bytes.
    return encode(input, Set::C0Control);
  }
  // Percent-decoding comes before the mapping, so "%41.com" is read as "A.com" and lower-cased to
  // "a.com".
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) {
    return ascii;
  }
  if (std::ranges::any_of(*ascii, is_forbidden_domain_byte)) {
    return fail("invalid host");
  }
  if (ends_in_number(*ascii)) {
    return ipv4_host(*ascii);
  }
  return ascii;
}

// ---- Paths ----------------------------------------------------------------------------------

bool is_single_dot(std::string_view segment) { return segment == "." || lower(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  const std::string s = lower(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
  return is_windows_drive_letter(text) && text[1] == ':';
}

// "C:", "C|" followed by the end, "/", "\", "?" or "#".
bool starts_with_windows_drive_letter(std::string_view text) {
  return text.size() >= 2 && is_windows_drive_letter(text.substr(0, 2)) &&
         (text.size() == 2 || std::string_view("/\\?#").contains(text[2]));
}

// The inverse of the join in parse: "/a/b" gives "a" and "b", "/" gives one empty segment, and ""
// gives none.
std::vector<std::string> path_segments(const std::string& path) {
  std::vector<std::string> segments;
  if (path.empty()) {
    return segments;
  }
  for (const auto segment : split(std::string_view(path).substr(1), '/')) {
    segments.emplace_back(segment);
  }
  return segments;
}

}  // namespace

// The Standard's basic URL parser (no state override), over the bytes of UTF-8 text: a non-ASCII
// code point only ever passes through whole or is percent-encoded byte by byte.
class UrlParser {
 public:
  static Result<Url> run(std::string_view text, const Url* base) {
    UrlParser parser(strip(text), base);
    return parser.parse();
  }

 private:
  enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
  };

  // pointer_ set to this wraps to 0 with the loop's increment, so the next step rereads the input
  // from its first byte.
  static constexpr std::size_t kBeforeStart = static_cast<std::size_t>(-1);

  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Bytes come back as 0 to 255, so a non-ASCII byte never equals the negative kEof.
  int at(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  std::string_view remaining() const {
    // The input after the current byte; empty at and past the last byte.
    return pointer_ + 1 < input_.size() ? std::string_view(input_).substr(pointer_ + 1) : "";
  }
  bool special() const { return is_special(url_.scheme_); }
  // "/", or "\" in a special URL.
  bool is_slash(int c) const { return c == '/' || (special() && c == '\\'); }

  // A lone normalised drive letter such as "C:" in a file path is kept, so ".." cannot climb above
  // the drive.
  void shorten_path() {
    if (url_.scheme_ == "file" && segments_.size() == 1 &&
        is_normalized_windows_drive_letter(segments_[0])) {
      return;
    }
    if (!segments_.empty()) {
      segments_.pop_back();
    }
  }

  void copy_authority(const Url& from) {
    url_.username_ = from.username_;
    url_.password_ = from.password_;
    url_.has_host_ = from.has_host_;
    url_.host_ = from.host_;
    url_.port_ = from.port_;
  }

  void copy_path(const Url& from) {
    segments_ = path_segments(from.path_);
    url_.opaque_path_ = from.opaque_path_;
    url_.path_ = from.path_;
  }

  Result<Url> parse() {
    // The pointer ends on the EOF one past the last byte; "decrease by one" at 0 wraps around
    // and the loop's increment brings it back.
    for (pointer_ = 0;; ++pointer_) {
      if (auto step = this->step(at(pointer_)); !step) {
        return fail(step.error());
      }
      // The step at index input_.size() is the kEof step; parsing ends once that step leaves the
      // pointer there. kBeforeStart is excluded because its value is huge.
      if (pointer_ != kBeforeStart && pointer_ >= input_.size()) {
        break;
      }
    }
    // Opaque paths were written straight into path_; hierarchical ones are joined here, with a "/"
    // before each segment.
    if (!url_.opaque_path_) {
      url_.path_.clear();
      for (const auto& segment : segments_) {
        url_.path_ += '/';
        url_.path_ += segment;
      }
    }
    return std::move(url_);
  }

  Result<void> step(int c) {
    const char ch = static_cast<char>(c);
    switch (state_) {
      case State::SchemeStart:
        if (is_alpha(c)) {
          buffer_ += lower_char(ch);
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          // Decrementing makes the loop's increment reread the same byte in the new state; every
          // later "--pointer_" works the same way.
          --pointer_;
        }
        break;
      case State::Scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += lower_char(ch);
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          buffer_.clear();
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state_ = State::PathOrAuthority;
            ++pointer_;
          } else {
            // Anything else, such as "mailto:x", has an opaque path.
            url_.opaque_path_ = true;
            url_.path_.clear();
            state_ = State::OpaquePath;
          }
        } else {
          buffer_.clear();
          state_ = State::NoScheme;
          // Without a valid scheme, parsing restarts from the first byte and the buffered
          // characters are discarded.
          pointer_ = kBeforeStart;
        }
        break;
      case State::NoScheme:
        // A relative reference needs a base. Against an opaque-path base, only a reference that
        // starts with "#" resolves; it keeps the base's path and query.
        if (!base_ || (base_->opaque_path_ && c != '#')) {
          return fail("not an absolute URL");
        }
        if (base_->opaque_path_) {
          url_.scheme_ = base_->scheme_;
          copy_path(*base_);
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else {
          state_ = base_->scheme_ != "file" ? State::Relative : State::File;
          --pointer_;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        // Two slashes begin an authority even though the scheme matches the base's.
        if (c == '/' && remaining().starts_with('/')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::Relative;
          --pointer_;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;
      case State::Relative:
        // Whatever is not overridden below comes from the base. The base's query survives only
        // when the reference is empty or starts with "#".
        url_.scheme_ = base_->scheme_;
        if (is_slash(c)) {
          state_ = State::RelativeSlash;
        } else {
          copy_authority(*base_);
          copy_path(*base_);
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // The base's last segment is replaced: "b" against "/a/c" yields "/a/b".
            shorten_path();
            state_ = State::Path;
            --pointer_;
          }
        }
        break;
      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          copy_authority(*base_);
          state_ = State::Path;
          --pointer_;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        // Both slashes are consumed when present. Otherwise the byte is reread, so
        // "http:example.com" still gets the host example.com.
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          --pointer_;
        }
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --pointer_;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // Only the last "@" ends the userinfo; each earlier one is kept encoded as "%40". For
          // "a@b@host" the username becomes "a%40b".
          if (at_sign_seen_) {
            buffer_ = "%40" + buffer_;
          }
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // Only the first ":" splits the username from the password; later colons are encoded
            // into the password.
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password_ : url_.username_, b,
                           Set::Userinfo);
          }
          buffer_.clear();
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          if (at_sign_seen_ && buffer_.empty()) {
            return fail("missing host");
          }
          // The host is reread from its first byte: the pointer backs over the buffered bytes and
          // the current one.
          pointer_ -= buffer_.size() + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_ += ch;
        }
        break;
      case State::Host:
        // Colons inside "[...]" belong to the IPv6 address, not to a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) {
            return fail("missing host");
          }
          if (auto host = set_host(); !host) {
            return host;
          }
          state_ = State::Port;
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          --pointer_;
          if (special() && buffer_.empty()) {
            return fail("missing host");
          }
          if (auto host = set_host(); !host) {
            return host;
          }
          state_ = State::PathStart;
        } else {
          if (c == '[') {
            inside_brackets_ = true;
          } else if (c == ']') {
            inside_brackets_ = false;
          }
          buffer_ += ch;
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer_ += ch;
        } else if (c == kEof || c == '?' || c == '#' || is_slash(c)) {
          if (!buffer_.empty()) {
            const auto first = buffer_.find_first_not_of('0');
            const std::string port = first == std::string::npos ? "0" : buffer_.substr(first);
            // Leading zeros are dropped first, so "0080" becomes "80" and, for http, is removed as
            // the default. The size check keeps over-long digit strings away from stoul.
            if (port.size() > 5 || std::stoul(port) > 65535) {
              return fail("invalid port");
            }
            url_.port_ = port == default_port(url_.scheme_) ? "" : port;
            buffer_.clear();
          }
          state_ = State::PathStart;
          --pointer_;
        } else {
          // Any other byte, such as a letter, ends parsing with an error.
          return fail("invalid port");
        }
        break;
      case State::File:
        url_.scheme_ = "file";
        // A file URL always has a host, the empty one unless set below.
        url_.has_host_ = true;
        url_.host_.clear();
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          copy_path(*base_);
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          } else if (c != kEof) {
            url_.query_.reset();
            // A relative reference that starts with a drive letter replaces the base's whole path
            // instead of its last segment.
            if (!starts_with_windows_drive_letter(std::string_view(input_).substr(pointer_))) {
              shorten_path();
            } else {
              segments_.clear();
            }
            state_ = State::Path;
            --pointer_;
          }
        } else {
          state_ = State::Path;
          --pointer_;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            const auto base_segments = path_segments(base_->path_);
            if (!starts_with_windows_drive_letter(std::string_view(input_).substr(pointer_)) &&
                !base_segments.empty() && is_normalized_windows_drive_letter(base_segments[0])) {
              segments_.push_back(base_segments[0]);
            }
          }
          state_ = State::Path;
          --pointer_;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer_;
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::Path;  // the buffer is the path's first segment
          } else if (buffer_.empty()) {
            url_.host_.clear();
            state_ = State::PathStart;
          } else {
            if (auto host = set_host(); !host) {
              return host;
            }
            // The file host "localhost" becomes the empty host.
            if (url_.host_ == "localhost") {
              url_.host_.clear();
            }
            state_ = State::PathStart;
          }
        } else {
          buffer_ += ch;
        }
        break;
      case State::PathStart:
        // In special URLs one leading "/" or "\" is consumed; any other byte is reread as the
        // start of the path.
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') {
            --pointer_;
          }
        } else if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') {
            --pointer_;
          }
        }
        break;
      case State::Path:
        if (c == kEof || is_slash(c) || c == '?' || c == '#') {
          // A segment ends here. ".." drops the previous segment and "." is dropped; either one at
          // the end of the path leaves an empty segment, so "/a/.." gives "/" and "/a/./" gives
          // "/a/".
          if (is_double_dot(buffer_)) {
            shorten_path();
            if (!is_slash(c)) {
              segments_.emplace_back();
            }
          } else if (is_single_dot(buffer_) && !is_slash(c)) {
            segments_.emplace_back();
          } else if (!is_single_dot(buffer_)) {
            // A first file-path segment "C|" is normalised to "C:".
            if (url_.scheme_ == "file" && segments_.empty() && is_windows_drive_letter(buffer_)) {
              buffer_[1] = ':';
            }
            segments_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            url_.query_ = "";
            state_ = State::Query;
          } else if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          }
        } else {
          // An existing "%2e" stays as it is, so is_single_dot and is_double_dot above still
          // recognise it.
          append_encoded(buffer_, ch, Set::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (c == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (c == ' ') {
          const auto rest = remaining();
          // A space directly before "?" or "#" becomes "%20"; other spaces stay as they are.
          url_.path_ += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          append_encoded(url_.path_, ch, Set::C0Control);
        }
        break;
      case State::Query:
        if (c == '#' || c == kEof) {
          // The state is only entered with a query set.
          std::string& query = url_.query_ ? *url_.query_ : url_.query_.emplace();
          // The query is buffered whole and encoded when it ends; special schemes also encode "'".
          query += encode(buffer_, special() ? Set::SpecialQuery : Set::Query);
          buffer_.clear();
          if (c == '#') {
            url_.fragment_ = "";
            state_ = State::Fragment;
          }
        } else {
          buffer_ += ch;
        }
        break;
      case State::Fragment:
        if (c != kEof) {
          // The state is only entered with a fragment set.
          std::string& fragment = url_.fragment_ ? *url_.fragment_ : url_.fragment_.emplace();
          append_encoded(fragment, ch, Set::Fragment);
        }
        break;
    }
    return {};
  }

  // Parses buffer_ as a host for the current scheme and clears the buffer only on success.
  Result<void> set_host() {
    auto host = parse_host(buffer_, special());
    if (!host) {
      return fail(host.error());
    }
    url_.has_host_ = true;
    url_.host_ = std::move(*host);
    buffer_.clear();
    return {};
  }

  std::string input_;
  const Url* base_;
  Url url_;
  // Path segments while parsing; parse joins them into url_.path_ unless the path is opaque.
  std::vector<std::string> segments_;
  State state_ = State::SchemeStart;
  std::string buffer_;
  // Index of the byte being stepped; step may move it back or forward.
  std::size_t pointer_ = 0;
  // Set by the first "@" in the authority; each later one puts "%40" into the userinfo.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

Result<Url> Url::parse(std::string_view text) { return UrlParser::run(text, nullptr); }

Result<Url> Url::parse(std::string_view text, const Url& base) {
  return UrlParser::run(text, &base);
}

// Credentials appear only when one of them is non-empty. A default port was already removed while
// parsing, so port_ is written whenever it is set.
std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (has_host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ":" + password_;
      }
      out += '@';
    }
    out += host_;
    if (!port_.empty()) {
      out += ":" + port_;
    }
  } else if (!opaque_path_ && path_.starts_with("//")) {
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

// Splits on "&" and skips empty pieces; a piece without "=" gets an empty value. "+" becomes a
// space before percent-decoding, so "a+b=%2B" gives the name "a b" and the value "+".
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

// Keeps only ASCII letters, digits and "*-._", writes a space as "+" and percent-encodes every
// other byte in upper-case hex; pairs are joined with "&".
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
