// Which downloads the client saves. The engine names the window whose view started a download
// and the address downloaded, never the frame that asked for it; what it does tell is whether
// the top document's own load turned into the download, whether the navigation that led to it
// began with the user's gesture, and the Referer it sent. Pure; any thread.
#pragma once

#include <string_view>

namespace qor {

struct DownloadSource {
  // The window whose view started the download.
  std::string_view label;
  // The address downloaded.
  std::string_view url;
  // The top document's own load was answered with a file: the navigation policy already keeps
  // the top document on the window's allowed hosts.
  bool top_document = false;
  // The navigation that led to the download began with the user's click or key press.
  bool user_gesture = false;
  // That click or key press already let another download through: one gesture, one file.
  bool gesture_spent = false;
  // The Referer the engine sent with the request ("" when none): the address of the document
  // that asked for it. A page can leave it out but cannot put another origin's there.
  std::string_view referrer;
};

// Only the main window saves files. There a download is saved when the top document's load
// turned into it, when a gesture of the user's that has let no other download through began it,
// or when something shows that a document of the service itself asked for it: a blob: address
// made by such a document, or its Referer. Anything else (a frame of another origin, a page of
// a provider the window shows, or one that hides its origin, acting on its own; a second file
// from one click) is refused.
bool may_download(const DownloadSource& source);

}  // namespace qor
