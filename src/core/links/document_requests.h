// The record the web-process guard keeps of a page's own top-level document requests, so that it
// can tell them from frames' documents and subresources (the engine does not say which frame a
// request is for). A top-level load names its address on the page as it starts: a request for an
// address the page named is the page's document request, and so is every redirect of a request
// the record holds. The page's script names addresses too (the history API, fragments), but only
// of its own origin, and naming never drops an address the record follows: no change of the
// page's address hides a redirect of the load under way. Pure; one per page, on the thread that
// runs the page.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

class DocumentRequests {
 public:
  // The page's address changed to `address`.
  void named(std::string_view address);

  // A request is about to leave for `url`, as a redirect of a request for `redirected_from` when
  // it is one. True when it is the page's own document request, which is then followed: its own
  // redirects are the page's too.
  bool is_document_request(std::string_view url, std::optional<std::string_view> redirected_from);

  // How many of the latest addresses each list keeps.
  static constexpr std::size_t kNamedKept = 8;
  static constexpr std::size_t kFollowedKept = 16;

 private:
  std::deque<std::string> named_;
  std::deque<std::string> followed_;
};

}  // namespace qor
