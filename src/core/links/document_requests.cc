#include "core/links/document_requests.h"

#include <algorithm>

namespace qor {
namespace {

bool holds(const std::deque<std::string>& list, std::string_view address) {
  return std::ranges::find(list, address) != list.end();
}

// Keeps the latest `kept` addresses, each once.
void remember(std::deque<std::string>& list, std::string_view address, std::size_t kept) {
  if (holds(list, address)) {
    return;
  }
  list.emplace_back(address);
  if (list.size() > kept) {
    list.pop_front();
  }
}

}  // namespace

void DocumentRequests::named(std::string_view address) { remember(named_, address, kNamedKept); }

bool DocumentRequests::is_document_request(std::string_view url,
                                           std::optional<std::string_view> redirected_from) {
  // A page's script may name many addresses while a load waits for its answer, so a redirect is
  // known by the requests followed, which only the page's document requests add to.
  const bool document = redirected_from ? holds(followed_, *redirected_from) ||
                                              (!named_.empty() && named_.back() == *redirected_from)
                                        : holds(named_, url);
  if (document) {
    remember(followed_, url, kFollowedKept);
  }
  return document;
}

}  // namespace qor
