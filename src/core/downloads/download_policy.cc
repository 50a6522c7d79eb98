#include "core/downloads/download_policy.h"

#include "core/context/window_labels.h"
#include "core/service/origins.h"
#include "core/util/url.h"

namespace qor {
namespace {

// A blob: address carries the origin of the document that made it: "blob:https://host/uuid".
// The providers' pages the window shows (video, payments) are third parties: only the service's
// own documents save files without a gesture.
bool is_service_blob(std::string_view address) {
  const auto url = Url::parse(address);
  return url && url->scheme() == "blob" && service::is_service_url(url->path());
}

}  // namespace

bool may_download(const DownloadSource& source) {
  if (source.label != kMainLabel) {
    return false;
  }
  return source.top_document || (source.user_gesture && !source.gesture_spent) ||
         is_service_blob(source.url) || service::is_service_url(source.referrer);
}

}  // namespace qor
