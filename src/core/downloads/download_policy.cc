#include "core/downloads/download_policy.h"

#include "core/context/window_labels.h"
#include "core/links/window_hosts.h"
#include "core/util/url.h"

namespace qor {
namespace {

// An http(s) address on a host the main window may show.
bool is_allowed_document(std::string_view address) {
  return is_web_address(address) && is_allowed_in_app(address);
}

// A blob: address carries the origin of the document that made it: "blob:https://host/uuid".
bool is_allowed_blob(std::string_view address) {
  const auto url = Url::parse(address);
  return url && url->scheme() == "blob" && is_allowed_document(url->path());
}

}  // namespace

bool may_download(const DownloadSource& source) {
  if (source.label != kMainLabel) {
    return false;
  }
  return source.top_document || source.user_gesture || is_allowed_blob(source.url) ||
         is_allowed_document(source.referrer);
}

}  // namespace qor
