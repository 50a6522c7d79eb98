// The URL Standard's "domain to ASCII" for a host that needs UTS #46 processing (a non-ASCII name
// or one with an "xn--" label): non-transitional processing with CheckHyphens, UseSTD3ASCIIRules
// and VerifyDnsLength off, CheckBidi and CheckJoiners on, invalid punycode refused. One
// implementation per system: url_idna_idn2.cc (libidn2) on Linux, url_idna_win32.cc (the system's
// IdnToAscii) on Windows. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qor {

// `domain` (UTF-8, percent-decoded) in ASCII, or nothing when UTS #46 refuses it or it is not
// valid UTF-8. The result may be empty (the caller refuses that) and keeps empty labels.
std::optional<std::string> idna_domain_to_ascii(std::string_view domain);

}  // namespace qor
