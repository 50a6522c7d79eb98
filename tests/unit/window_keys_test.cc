/*
 * Checks the window's key handling from chord to effect: window_action_for maps a KeyChord to an
 * optional WindowAction, and zoom_after moves a zoom factor along fixed steps. on_window_key runs
 * the action on a FakeHost's shell, which records each call as text, and stores the new zoom where
 * load_zoom reads it back. spell_check_languages is checked for the order of its two dictionaries.
 */
#include "core/host/window_keys.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/context/window_labels.h"
#include "core/host/spelling.h"
#include "core/state/zoom_file.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

TEST(WindowKeysTest, EachChordHasItsBrowserAction) {
  struct Case {
    KeyChord chord;
    std::optional<WindowAction> action;
  };
  // The nullopt rows hold keys that act only with the right modifiers: r, Left, 0 and ZoomIn
  // alone, and f or p with an extra modifier, map to nothing.
  const Case cases[] = {
      {{"F5"}, WindowAction::Reload},
      {{"r", true}, WindowAction::Reload},
      {{"F5", false, true}, WindowAction::ReloadBypassingCache},
      {{"r", true, true}, WindowAction::ReloadBypassingCache},
      {{"plus", true, true}, WindowAction::ZoomIn},
      {{"equal", true}, WindowAction::ZoomIn},
      {{"KP_Add", true}, WindowAction::ZoomIn},
      {{"ZoomIn", true}, WindowAction::ZoomIn},
      {{"minus", true}, WindowAction::ZoomOut},
      {{"ZoomOut", true}, WindowAction::ZoomOut},
      {{"0", true}, WindowAction::ZoomReset},
      {{"Left", false, false, true}, WindowAction::Back},
      {{"Back"}, WindowAction::Back},
      {{"Right", false, false, true}, WindowAction::Forward},
      {{"Forward"}, WindowAction::Forward},
      {{"p", true}, WindowAction::Print},
      {{"f", true}, WindowAction::Find},
      // What the window leaves alone.
      {{"r"}, std::nullopt},
      {{"Left"}, std::nullopt},
      {{"f", true, false, true}, std::nullopt},
      {{"p", true, true}, std::nullopt},
      {{"0"}, std::nullopt},
      {{"ZoomIn"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The trace names the key and each modifier that is set, so a failing row can be told apart
    // from other rows with the same key.
    SCOPED_TRACE(c.chord.key + (c.chord.ctrl ? " ctrl" : "") + (c.chord.shift ? " shift" : "") +
                 (c.chord.alt ? " alt" : ""));
    EXPECT_EQ(window_action_for(c.chord), c.action);
  }
}

TEST(WindowKeysTest, ZoomStepsStayBetween30And300Percent) {
  struct Case {
    WindowAction action;
    double from;
    double to;
  };
  // Zoom moves by steps, not by a fixed amount: 1.17 lies between the 1.1 and 1.25 steps, so
  // ZoomIn gives 1.25 and ZoomOut gives 1.1, and at 3.0 or 0.3 the factor stays where it is.
  const Case cases[] = {
      {WindowAction::ZoomIn, 1.0, 1.1},    {WindowAction::ZoomIn, 2.5, 3.0},
      {WindowAction::ZoomIn, 3.0, 3.0},    {WindowAction::ZoomIn, 1.17, 1.25},
      {WindowAction::ZoomOut, 1.0, 0.9},   {WindowAction::ZoomOut, 0.5, 0.3},
      {WindowAction::ZoomOut, 0.3, 0.3},   {WindowAction::ZoomOut, 1.17, 1.1},
      {WindowAction::ZoomReset, 2.0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_DOUBLE_EQ(zoom_after(c.action, c.from), c.to);
  }
}

TEST(SpellingTest, TheUsersLanguageComesFirst) {
  using Languages = std::vector<std::string>;
  // The locale picks the order: ru_RU puts ru_RU first, en_GB puts en_US first, and de_DE or C
  // fall back to ru_RU first.
  EXPECT_EQ(spell_check_languages("ru_RU.UTF-8"), (Languages{"ru_RU", "en_US"}));
  EXPECT_EQ(spell_check_languages("en_GB.UTF-8"), (Languages{"en_US", "ru_RU"}));
  EXPECT_EQ(spell_check_languages("de_DE"), (Languages{"ru_RU", "en_US"}));
  EXPECT_EQ(spell_check_languages("C"), (Languages{"ru_RU", "en_US"}));
}

class WindowKeyHookTest : public ::testing::Test {
 protected:
  // Only main and audio exist, and the calls made while creating them are cleared, so each test
  // sees only the calls its own keys caused.
  WindowKeyHookTest() {
    fake_.host.state = std::make_shared<AppState>(dir_.path(), "", DesktopSettings{});
    (void)fake_.shell.create_window(WindowSpec{.label = "main"});
    (void)fake_.shell.create_window(WindowSpec{.label = "audio"});
    fake_.shell.calls.clear();
  }
  testing::TempDir dir_;
  testing::FakeHost fake_;
};

TEST_F(WindowKeyHookTest, TheMainWindowRunsTheActionInItsTurnAndKeepsItsZoom) {
  // Keys are the page's first; history keys and the pointer's are the window's first.
  EXPECT_FALSE(on_window_key(fake_.host, kMainLabel, {"F5"}, true));
  EXPECT_FALSE(on_window_key(fake_.host, kMainLabel, {"Left", false, false, true}, false));
  EXPECT_FALSE(on_window_key(fake_.host, kMainLabel, {"ZoomIn", true}, false));
  EXPECT_TRUE(fake_.shell.calls.empty());

  // The last argument is the turn: F5, r and plus act only when it is false, and the history key
  // and ZoomIn only when it is true. Each zoom step is also saved, so 1.0 goes to 1.10, then to
  // 1.25, and load_zoom reads back 1.25.
  EXPECT_TRUE(on_window_key(fake_.host, kMainLabel, {"F5"}, false));
  EXPECT_TRUE(on_window_key(fake_.host, kMainLabel, {"r", true, true}, false));
  EXPECT_TRUE(on_window_key(fake_.host, kMainLabel, {"Left", false, false, true}, true));
  EXPECT_TRUE(on_window_key(fake_.host, kMainLabel, {"plus", true, true}, false));
  EXPECT_TRUE(on_window_key(fake_.host, kMainLabel, {"ZoomIn", true}, true));
  EXPECT_EQ(fake_.shell.calls,
            (std::vector<std::string>{"reload main", "reload_bypassing_cache main",
                                      "history main -1", "zoom main 1.10", "zoom main 1.25"}));
  EXPECT_DOUBLE_EQ(load_zoom(dir_.path()), 1.25);

  fake_.shell.calls.clear();
  EXPECT_FALSE(on_window_key(fake_.host, kMainLabel, {"q", true}, false));
  // The same F5 that reloads main does nothing on the audio window and returns false.
  EXPECT_FALSE(on_window_key(fake_.host, "audio", {"F5"}, false));
  EXPECT_TRUE(fake_.shell.calls.empty());
}

TEST_F(WindowKeyHookTest, AMalformedOrOutOfRangeZoomFileMeansTheDefault) {
  // Each text overwrites the zoom file. No object, a string value, 9 above the 3.0 step, 0.1 below
  // 0.3 and a repeated key each give 1.0. An unknown extra key on its own does not.
  for (const char* text : {"", "[]", "{\"zoomLevel\": \"2\"}", "{\"zoomLevel\": 9}",
                           "{\"zoomLevel\": 0.1}", "{\"zoomLevel\": 1.5, \"zoomLevel\": 2}"}) {
    SCOPED_TRACE(text);
    std::ofstream(dir_.path() / kZoomFile) << text;
    EXPECT_DOUBLE_EQ(load_zoom(dir_.path()), 1.0);
  }
  std::ofstream(dir_.path() / kZoomFile) << "{\"zoomLevel\": 1.5, \"other\": true}";
  EXPECT_DOUBLE_EQ(load_zoom(dir_.path()), 1.5);
}

}  // namespace
}  // namespace qor
