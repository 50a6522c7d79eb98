// The windowing shell: native windows that host a web view, and the operations the host performs
// on them. UI thread only: every call, and every hook the shell invokes, runs on the UI thread.
// Operations on a label with no window fail with the shell's own text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/ports/invocation.h"
#include "core/util/result.h"

namespace qor {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle in the window system's coordinates.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A page served by the service (an absolute https URL).
struct RemotePage {
  std::string url;
  friend bool operator==(const RemotePage&, const RemotePage&) = default;
};

// One of the client's embedded pages, by file name ("index.html", "audio.html"…).
struct AssetPage {
  std::string file;
  friend bool operator==(const AssetPage&, const AssetPage&) = default;
};

struct WindowSpec {
  std::string label;
  std::variant<RemotePage, AssetPage> content;
  std::string title;
  Size inner_size;
  std::optional<Size> min_inner_size;
  bool decorations = true;
  Rgba background;
  bool visible = true;
  bool focused = true;
  // Replaces the engine's whole user-agent string when set.
  std::optional<std::string> user_agent;
  // Runs in the top-level document only, before the page's own scripts, on every load.
  std::optional<std::string> init_script;
  // The origins whose documents receive the init script; every document when empty. A document
  // of another origin never sees the script's text.
  std::vector<std::string> init_script_origins;
  // The page's zoom, 1.0 for its own size.
  double zoom = 1.0;
  // Keeps timers at full rate while the window is hidden (the hidden player polls every 45 ms).
  bool background_timers = false;
  // Commands the window's page sends one way, unanswered, on a message channel of the engine's
  // that only this window's view has: cheaper than the invoke transport's request, for a page of
  // the asset origin that calls them many times a second. The call's capability is checked as an
  // invocation's, with the origin of the document the view shows.
  std::vector<std::string> message_commands;

  // Toast windows: a see-through window (background alpha 0 shows the desktop), kept above the
  // others, out of the taskbar and pager, of a fixed size, and never given the focus.
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  bool accepts_focus = true;
};

// A key the page left unhandled, with its modifiers: the key's name as the X keysym names it
// ("F5", "r", "plus", "KP_Add", "Left"…), or "Back" and "Forward" for the mouse's side buttons
// and "ZoomIn" and "ZoomOut" for the wheel turned with Ctrl.
struct KeyChord {
  std::string key;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

// Loaded: the window's page finished loading (or failed to), each time it does.
enum class WindowEvent { CloseRequested, Focused, Unfocused, Loaded, Destroyed };

enum class CloseResponse { Allow, Cancel };

// Why a top-level load failed before any response came: the system has no network (or cannot
// look the name up), the host does not answer (refused, reset, timed out), or its certificate
// is not trusted.
enum class LoadFailure { NoNetwork, NoAnswer, Certificate };

class Shell {
 public:
  virtual ~Shell() = default;

  [[nodiscard]] virtual Result<void> create_window(const WindowSpec& spec) = 0;
  virtual bool has_window(std::string_view label) const = 0;

  [[nodiscard]] virtual Result<void> navigate(std::string_view label, std::string_view url) = 0;
  [[nodiscard]] virtual Result<void> show(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> hide(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> focus(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> unminimize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> set_title(std::string_view label, std::string_view title) = 0;
  [[nodiscard]] virtual Result<void> minimize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> maximize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> unmaximize(std::string_view label) = 0;
  [[nodiscard]] virtual Result<bool> is_maximized(std::string_view label) const = 0;
  // Starts a system move-drag with the primary button at the pointer's position.
  [[nodiscard]] virtual Result<void> start_drag(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> eval_script(std::string_view label,
                                                 std::string_view script) = 0;
  // Calls `body` as the body of a function whose one parameter, `json`, holds `json` as a string.
  // A body that stays the same from call to call is read by the page's script engine once, and
  // the data goes as a string for JSON.parse instead of as script text to compile.
  [[nodiscard]] virtual Result<void> call_script(std::string_view label, std::string_view body,
                                                 const std::string& json) = 0;
  // Puts `script` in the place of the window's init script, for the origins its spec named:
  // every later load runs the new one; the document already loaded keeps what it ran.
  [[nodiscard]] virtual Result<void> set_init_script(std::string_view label,
                                                     std::string_view script) = 0;
  // The address of the document the window shows (the one a failed load left in place).
  [[nodiscard]] virtual Result<std::string> current_url(std::string_view label) const = 0;

  // What a browser window does for its user: reload (from the network alone with
  // `bypass_cache`), go through the page's history, zoom, print through the system's dialog and
  // find text in the page.
  [[nodiscard]] virtual Result<void> reload(std::string_view label, bool bypass_cache) = 0;
  // Back (-1) or forward (1) in the history; nothing where there is no such page.
  [[nodiscard]] virtual Result<void> go_through_history(std::string_view label, int steps) = 0;
  [[nodiscard]] virtual Result<void> set_zoom(std::string_view label, double zoom) = 0;
  [[nodiscard]] virtual Result<void> print(std::string_view label) = 0;
  [[nodiscard]] virtual Result<void> open_find_bar(std::string_view label) = 0;

  // Placement and life of toast windows.
  // Whether a window that never takes the focus stays where move() puts it, above the others:
  // true on X11, and on Wayland where the compositor offers the layer-shell protocol (wlroots
  // compositors, KDE Plasma); false where the compositor would place it itself and hand it the
  // focus (GNOME's).
  virtual bool places_toast_windows() const = 0;
  // Moves the window's top-left corner (frame included) to x, y.
  [[nodiscard]] virtual Result<void> move(std::string_view label, int x, int y) = 0;
  // The window's size, frame included.
  [[nodiscard]] virtual Result<Size> outer_size(std::string_view label) const = 0;
  // The primary monitor minus taskbars and docks; nothing when there is no primary monitor.
  virtual std::optional<Rect> primary_work_area() const = 0;
  // Shown, not minimised, and the active window with the keyboard focus.
  [[nodiscard]] virtual Result<bool> is_visible_and_focused(std::string_view label) const = 0;
  // Closes the window without asking the window-event hook; its Destroyed event follows.
  [[nodiscard]] virtual Result<void> close(std::string_view label) = 0;
  // Hands the free memory the process holds back to the system, once the work already queued
  // on the UI thread is done.
  virtual void give_back_free_memory() = 0;

  // Ends the event loop; the process then exits with the code.
  virtual void exit(int code) = 0;

  // The hook receives every event of every window. Its answer matters only for CloseRequested:
  // Cancel keeps the window open.
  using WindowEventHook = std::function<CloseResponse(std::string_view label, WindowEvent event)>;
  virtual void set_window_event_hook(WindowEventHook hook) = 0;

  // Receives every command a page invokes through the shell's invoke function.
  using InvokeHook = std::function<void(const Invocation& call, Reply reply)>;
  virtual void set_invoke_hook(InvokeHook hook) = 0;

  // ---- Navigation and new windows ----
  enum class NavigationDecision { Allow, Cancel };
  // Who asked for a navigation, as far as the shell can tell.
  enum class Requester {
    // Any document of the window, the top one or a frame's: the engine does not say which.
    AnyDocument,
    // The window's top document: its own load, which the engine's web process told from frames'
    // before the request left.
    TopDocument,
  };
  struct NavigationRequest {
    std::string_view label;
    std::string_view url;
    // The user's click or key started the navigation.
    bool user_gesture = false;
    Requester requester = Requester::AnyDocument;
    // With TopDocument: the address of the document the window shows, whose load this is.
    std::string_view document;
  };
  // Decides the loads of a window's top-level document before their request leaves. The shell's
  // web-process guard, which tells the top document's requests from frames', asks about an http(s)
  // load (and each of its redirects) that would leave the window's hosts, and about a mailto:, tel:
  // or deep link the top document asked for by itself (TopDocument); a cancelled load leaves the
  // window on its page. Other addresses are asked about when a document of the window asks for
  // them (AnyDocument): any scheme but http(s) when the user's gesture started it, or without the
  // guard (a view whose web process announced none) every address. Every top-level response is
  // asked about again, as a last check for a load nothing stopped.
  using NavigationHook = std::function<NavigationDecision(const NavigationRequest& request)>;
  virtual void set_navigation_hook(NavigationHook hook) = 0;
  // Receives every request of a page to open a new window (a target=_blank link, window.open),
  // with the address it asked for and whether the user's click or key started it. The shell never
  // creates that window.
  using NewWindowHook =
      std::function<void(std::string_view label, std::string_view url, bool user_gesture)>;
  virtual void set_new_window_hook(NewWindowHook hook) = 0;
  // Receives each http(s) load of a window's top-level document that failed before any response
  // and that the navigation hook did not cancel, with the address and why. Answering true means
  // the hook shows a page of its own: the engine then shows no error page, and the document the
  // window showed stays until the hook's page replaces it.
  using LoadFailureHook =
      std::function<bool(std::string_view label, std::string_view url, LoadFailure failure)>;
  virtual void set_load_failure_hook(LoadFailureHook hook) = 0;
  // Receives each key of a window twice, before its page sees it (`before_page`) and once the page
  // left it unhandled, and the side buttons and Ctrl+wheel before the page; answering true means
  // the key was used.
  using KeyHook =
      std::function<bool(std::string_view label, const KeyChord& chord, bool before_page)>;
  virtual void set_key_hook(KeyHook hook) = 0;
  // Receives the address of a link the user asked, from the context menu, to open in the
  // system's browser.
  using OpenOutsideHook = std::function<void(std::string_view label, std::string_view url)>;
  virtual void set_open_outside_hook(OpenOutsideHook hook) = 0;
};

}  // namespace qor
