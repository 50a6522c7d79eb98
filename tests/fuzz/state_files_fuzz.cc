// The state file loaders: any bytes as "settings.json" and as "session.json" load to settings (the
// file's or fresh defaults) and a token, and settings read from a file write back to the same
// settings; as "permissions.json" they load to answers that write back to the same answers.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/state/session_store.h"
#include "core/state/settings.h"
#include "core/state/site_permissions.h"
#include "core/util/json_file.h"
#include "core/util/text.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace {

void check(bool promise) {
  if (!promise) {
    std::abort();
  }
}

void put(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qor::testing::TempDir dir;
  static const qor::testing::FakeEnvironment env;
  put(dir.path() / qor::kSettingsFile, data, size);
  put(dir.path() / qor::kSessionFile, data, size);
  put(dir.path() / qor::kSitePermissionsFile, data, size);

  const auto answers = qor::load_site_permissions(dir.path());
  check(qor::site_permissions_from_json(qor::site_permissions_to_json(answers)) == answers);

  const std::string token = qor::load_session(dir.path());
  check(!qor::has_control_character(token));
  const auto settings = qor::load_settings(dir.path(), env);
  check(settings.has_value());

  const auto file = qor::load_json_file(dir.path() / qor::kSettingsFile);
  const auto from_file = file ? qor::settings_from_json(*file) : std::nullopt;
  if (!from_file) {
    return 0;
  }
  check(settings == from_file);
  // Settings taken from a file write back to themselves.
  const std::string text = qor::settings_file_text(*from_file);
  put(dir.path() / qor::kSettingsFile, reinterpret_cast<const std::uint8_t*>(text.data()),
      text.size());
  check(qor::load_settings(dir.path(), env) == from_file);
  return 0;
}
