/*
 * Builds a service URL with a form-encoded query from ordered key/value pairs.
 */
#include "core/live/service_link.h"

#include "core/service/service.h"

namespace qor {
namespace {

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes are tested singly, so each byte of a multibyte UTF-8 character is escaped: "é" becomes
    // "%C3%A9".
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= '0' && byte <= '9') || c == '*' || c == '-' || c == '.' || c == '_') {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble first, then low, as two uppercase hex digits.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string service_link(const QueryPairs& pairs) {
  std::string link = service::base_url();
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // "?" precedes the first pair and "&" the rest; with no pairs the base URL is returned bare.
    link += i == 0 ? '?' : '&';
    link += form_urlencode(pairs[i].first) + "=" + form_urlencode(pairs[i].second);
  }
  return link;
}

}  // namespace qor
