// The URL reader on any text, alone and against a base, and the mapping of the client's own
// links. Beside the sanitizers, the checks are what the readers promise: a serialisation reads
// back as itself, and a mapped link always opens a page of the service.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/links/deep_links.h"
#include "core/service/service.h"
#include "core/util/url.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = qor::Url::parse(text)) {
    read_back(*url);
  }
  static const auto base = qor::Url::parse(qor::service::base_url());
  if (const auto url = qor::Url::parse(text, *base)) {
    read_back(*url);
  }
  (void)qor::parse_form(text);
  if (const auto page = qor::map_deep_link(text)) {
    check(page->starts_with(qor::service::base_url()));
  }
  return 0;
}
