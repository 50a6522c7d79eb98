/*
 * Checks the desktop settings file. settings_file_text fixes its exact text. load_settings accepts
 * a file only when all three keys have the right types; otherwise it falls back to fresh defaults
 * and writes nothing. save_settings writes the state's settings through their lock. The defaults'
 * device identity comes from new_device_identity, which pairs a random id with a name taken from
 * the environment.
 */
#include "core/state/settings.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/state/app_state.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::FakeEnvironment;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(SettingsTest, FileTextIsPrettyInFixedOrderWithoutTrailingNewline) {
  const DesktopSettings settings{true, "windows-1", "Windows · ПК \"1\""};
  // Keys come in a fixed order with a two-space indent. Quotes are escaped while non-ASCII text is
  // written as is, and no newline follows the closing brace.
  EXPECT_EQ(settings_file_text(settings),
            "{\n"
            "  \"launchAtLogin\": true,\n"
            "  \"musicDeviceId\": \"windows-1\",\n"
            "  \"musicDeviceName\": \"Windows · ПК \\\"1\\\"\"\n"
            "}");
}

TEST(SettingsTest, LoadsOnlyFilesWithAllThreeKeysOfTheRightTypes) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::string complete =
      R"({"launchAtLogin":true,"musicDeviceId":"id","musicDeviceName":"n")";
  // Unknown keys are allowed, but any repeated key, even inside an ignored value, spoils the file.
  // Depth counts the outer object: 62 arrays, the inner object and the outer one make 64 levels,
  // which pass. 100000 levels, more than 1 MiB, invalid UTF-8 or broken JSON are refused.
  const Case cases[] = {
      {"complete", R"({"launchAtLogin":true,"musicDeviceId":"id","musicDeviceName":"n"})", true},
      {"extra key kept out",
       R"({"x":1,"launchAtLogin":true,"musicDeviceId":"id","musicDeviceName":"n"})", true},
      {"string boolean", R"({"launchAtLogin":"true","musicDeviceId":"id","musicDeviceName":"n"})",
       false},
      {"missing key", R"({"launchAtLogin":true,"musicDeviceId":"id"})", false},
      {"number id", R"({"launchAtLogin":true,"musicDeviceId":7,"musicDeviceName":"n"})", false},
      {"repeated key",
       R"({"launchAtLogin":true,"launchAtLogin":true,"musicDeviceId":"id","musicDeviceName":"n"})",
       false},
      {"repeated nested key",
       R"({"launchAtLogin":true,"musicDeviceId":"id","musicDeviceName":"n","x":{"a":1,"a":2}})",
       false},
      {"array", R"([true,"id","n"])", false},
      {"extra key 64 levels deep",
       complete + R"(,"x":)" + std::string(62, '[') + "{}" + std::string(62, ']') + "}", true},
      {"extra key 100000 levels deep",
       complete + R"(,"x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", false},
      {"larger than 1 MiB", complete + R"(,"x":")" + std::string(1024 * 1024, ' ') + "\"}", false},
      {"not json", "launchAtLogin=true", false},
      {"truncated", R"({"launchAtLogin":true,"musicDeviceId":"id","musicDevi)", false},
      {"invalid utf-8",
       "{\"launchAtLogin\":true,\"musicDeviceId\":\"\xFF\",\"musicDeviceName\":\"n\"}", false},
      {"empty", "", false},
  };
  FakeEnvironment env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir.path() / "settings.json", c.text);
    const auto settings = load_settings(dir.path(), env);
    // A refused file is not an error; load_settings still returns settings, namely the defaults.
    ASSERT_TRUE(settings);
    if (c.valid) {
      EXPECT_EQ(*settings, (DesktopSettings{true, "id", "n"}));
    } else {
      EXPECT_FALSE(settings->launch_at_login);
      // The defaults carry a freshly made id, so it can never equal the file's id.
      EXPECT_NE(settings->music_device_id, "id");
    }
    EXPECT_EQ(read_text(dir.path() / "settings.json"), c.text) << "loading never rewrites the file";
  }
}

TEST(SettingsTest, DefaultsHaveAFreshIdentityEachStartAndAreNotWritten) {
  TempDir dir;
  FakeEnvironment env;
  const auto first = load_settings(dir.path(), env);
  const auto second = load_settings(dir.path(), env);
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(first->launch_at_login);
  // The id is windows- followed by a lowercase version 4 UUID: 4 as the version digit and 8, 9, a
  // or b as the variant digit.
  EXPECT_TRUE(std::regex_match(
      first->music_device_id,
      std::regex("windows-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_NE(first->music_device_id, second->music_device_id);
  // Without COMPUTERNAME in the environment the name ends in PC; when it is set, its value takes
  // that place.
  EXPECT_EQ(first->music_device_name, "Windows · PC");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));

  env.vars["COMPUTERNAME"] = "DESK-7";
  EXPECT_EQ(new_device_identity(env)->name, "Windows · DESK-7");
}

TEST(SettingsTest, SaveWritesTheStateAndKeepsTheIdentityAcrossLoads) {
  TempDir dir;
  // Both directory levels are missing, so the save must create them.
  const auto data_dir = dir.path() / "new" / "club.qor.desktop";
  AppState state(data_dir, "", DesktopSettings{true, "windows-abc", "Windows · PC"});
  ASSERT_TRUE(save_settings(state));
  EXPECT_EQ(read_text(data_dir / "settings.json"),
            settings_file_text(DesktopSettings{true, "windows-abc", "Windows · PC"}));
  FakeEnvironment env;
  EXPECT_EQ(load_settings(data_dir, env)->music_device_id, "windows-abc");
}

TEST(SettingsTest, SaveReportsPoisonedLockAndSystemErrors) {
  TempDir dir;
  write_text(dir.path() / "file", "x");
  AppState blocked(dir.path() / "file" / "data", "", DesktopSettings{});
  const auto error = save_settings(blocked);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error(), "Not a directory");

  AppState state(dir.path(), "", DesktopSettings{});
  (void)state.settings.with([](DesktopSettings&) -> void { throw std::runtime_error("x"); });
  const auto poisoned = save_settings(state);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), "settings_lock");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json"));
}

}  // namespace
}  // namespace qor
