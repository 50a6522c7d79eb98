// The invoke transport: pages call host commands with a fetch POST to
// "qor-ipc://localhost/<command>" carrying the named arguments as JSON. For every call WebKit
// gives the host what page script cannot forge — the calling frame's Origin header and the view
// that made the call — and the answer is a JSON result (200) or the error text (403 for a refusal
// by the shell, 400 for an argument or command error), which the page-side invoke function turns
// into a resolved or rejected promise.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "core/ports/shell.h"
#include "core/ports/ui_dispatcher.h"

namespace qor::gtk {

// The label of the window owning a view; empty when the view is not one of ours.
using LabelOf = std::function<std::string(WebKitWebView* view)>;

class IpcScheme {
 public:
  IpcScheme(LabelOf label_of, const Shell::InvokeHook& hook, UiDispatcher& ui)
      : label_of_(std::move(label_of)), hook_(hook), ui_(ui) {}
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);

  LabelOf label_of_;
  const Shell::InvokeHook& hook_;
  UiDispatcher& ui_;
};

}  // namespace qor::gtk
