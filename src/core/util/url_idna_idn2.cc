// UTS #46 through libidn2, label by label (the mapping works code point by code point and NFC
// never joins across a ".", so splitting first changes nothing; a label with another full stop,
// such as U+3002, is split again by libidn2 after its mapping). libidn2's own processing is
// IDNA2008's lookup with a UTS #46 mapping in front, which refuses more than the URL Standard's
// flags do; the differences are handled here:
// - a plain ASCII label (no "xn--") only needs lower case: UseSTD3ASCIIRules is off, so every
//   ASCII character is valid, and CheckHyphens is off, so "-a-" and "ab--c" are labels too
//   (libidn2 would test the hyphens of every label of the name);
// - IDNA2008 refuses some code points UTS #46 keeps valid (symbols such as U+2603 or emoji) and
//   applies its CONTEXTO rules: for such a refusal the label is processed again in libidn2's
//   transitional mode, which keeps UTS #46's mapping and validity tests but leaves out
//   IDNA2008's. Transitional and non-transitional processing differ only on U+00DF, U+03C2,
//   U+200C and U+200D, so this is done only for a label without them (and then has no joiners to
//   check).
// Known differences that remain, none of them about a host the client admits. Refused where the
// Standard accepts: a non-ASCII label with a hyphen at its start, its end or in its third and
// fourth places; a label longer than 63 bytes in punycode. Accepted where the Standard refuses:
// a label that only the second pass accepts is not held to the bidi rule; nor is an ASCII label
// of a name with a right-to-left label ("1a.\u05D0"), which Node's URL and Python's idna accept
// too.
#include <idn2.h>

#include <algorithm>
#include <memory>

#include "core/util/url_idna.h"

namespace qor {
namespace {

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return out;
}

// The four deviation characters of UTS #46 in UTF-8: ß, ς, ZWNJ, ZWJ.
bool has_deviation(std::string_view label) {
  return label.contains("\xC3\x9F") || label.contains("\xCF\x82") ||
         label.contains("\xE2\x80\x8C") || label.contains("\xE2\x80\x8D");
}

int lookup(const std::string& label, int flags, std::string& out) {
  uint8_t* output = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()), &output, flags);
  if (rc == IDN2_OK) {
    const std::unique_ptr<uint8_t, decltype(&idn2_free)> owned(output, idn2_free);
    out = reinterpret_cast<const char*>(output);
  }
  return rc;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !lower(label).starts_with("xn--")) {
    return lower(label);
  }
  const std::string input(label);
  std::string out;
  int rc = lookup(input, IDN2_NONTRANSITIONAL, out);
  if ((rc == IDN2_DISALLOWED || rc == IDN2_UNASSIGNED || rc == IDN2_CONTEXTO ||
       rc == IDN2_CONTEXTO_NO_RULE) &&
      !has_deviation(label)) {
    rc = lookup(input, IDN2_TRANSITIONAL, out);
  }
  if (rc != IDN2_OK) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::string> idna_domain_to_ascii(std::string_view domain) {
  // A NUL would end the text libidn2 sees early; the URL Standard refuses it in a host anyway.
  if (domain.contains('\0')) {
    return std::nullopt;
  }
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto dot = domain.find('.', start);
    const auto label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!label.empty()) {
      auto ascii = label_to_ascii(label);
      if (!ascii) {
        return std::nullopt;
      }
      out += *ascii;
    }
    if (dot == std::string_view::npos) {
      return out;
    }
    out += '.';
    start = dot + 1;
  }
}

}  // namespace qor
