// The site's permission requests and web notifications in the shell's views. A request the rules
// (core/host/site_permissions.h) leave to the user is asked in a small dialog over the window:
// "Разрешить" grants it and "Запретить" refuses it, and either answer is kept; closing the dialog
// refuses this once. State queries of the Permissions API are answered as the next request would
// be. The page's notifications go to the desktop's notifications, only where the origin may show
// them; a click on one brings the main window forward and tells the page. UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace qor {
struct Host;
}

namespace qor::gtk {

class GtkPermissions {
 public:
  // `host` outlives every view watched.
  explicit GtkPermissions(Host& host) : host_(host) {}

  // Answers the view's requests and shows its notifications; `label` names its window.
  void watch(WebKitWebView* view, std::string_view label);

 private:
  Host& host_;
  bool context_watched_ = false;
};

}  // namespace qor::gtk
