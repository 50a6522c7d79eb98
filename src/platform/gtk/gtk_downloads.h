// Downloads of the shell's views. A download the core's rules allow (download_policy.h) is saved
// in the user's download folder (the home folder when there is none) under a safe name that no
// other file has (download_names.h): written in a private folder of the client's inside it, and
// moved to that name once it is whole. One system notification follows it: its progress
// with "Отменить", then its result, with "Открыть" and "Показать в папке" once it is whole. A
// failed or cancelled download leaves no file behind. A refused one is cancelled before it
// writes anything. UI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/ports/notifier.h"
#include "core/ports/opener.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {

class GtkDownloads {
 public:
  using LabelOf = std::function<std::string(WebKitWebView*)>;

  GtkDownloads(Notifier& notifier, Opener& opener);
  ~GtkDownloads();
  GtkDownloads(const GtkDownloads&) = delete;
  GtkDownloads& operator=(const GtkDownloads&) = delete;

  // Takes the downloads the context's views start; `label_of` names a view's window.
  void watch(WebKitWebContext* context, LabelOf label_of);

  // Notes what the view's navigations tell of the downloads they turn into: whether the user's
  // gesture began them and whether they are the top document's load. Call before the view loads.
  static void watch_view(WebKitWebView* view);

  // A download being saved.
  struct Active;

 private:
  void on_started(WebKitDownload* download);

  Notifier& notifier_;
  Opener& opener_;
  GObjectPtr<WebKitWebContext> context_;
  LabelOf label_of_;
  std::map<WebKitDownload*, std::unique_ptr<Active>> active_;
  unsigned last_id_ = 0;
};

}  // namespace qor::gtk
