/*
 * Keeps the token in AppState and mirrors it to session.json: both writers change memory under the
 * lock, then persist writes or deletes the file and, only on success, asks the live connection to
 * reconnect.
 */
#include "core/state/session_store.h"

#include <system_error>

#include "core/state/app_state.h"
#include "core/util/json_file.h"
#include "core/util/text.h"

namespace qor {

std::string load_session(const std::filesystem::path& data_dir) {
  // Repeated keys are allowed here, while settings.json refuses them.
  const auto file = load_json_file(data_dir / kSessionFile, RepeatedKeys::Allowed);
  if (!file || !file->is_object()) {
    return {};
  }
  const auto token = file->find("token");
  // Such a token cannot go into a request header: it reads as signed out.
  if (token == file->end() || !token->is_string() ||
      has_control_character(token->get_ref<const std::string&>())) {
    return {};
  }
  return token->get<std::string>();
}

std::string current_session_token(AppState& state) {
  // value_or turns a poisoned lock into the signed-out empty token.
  return state.session_token.with([](const std::string& token) { return token; }).value_or("");
}

namespace {

Result<void> write_session_file(const std::filesystem::path& data_dir, const std::string& token) {
  std::error_code error;
  // create_directories reports no error when the directory already exists, so only a real failure
  // stops the write.
  std::filesystem::create_directories(data_dir, error);
  if (error) {
    return fail(error.message());
  }
  return write_file_atomically(data_dir / kSessionFile, to_file_text(Json{{"token", token}}),
                               FileAccess::OwnerOnly);
}

Result<void> delete_session_file(const std::filesystem::path& data_dir) {
  std::error_code error;
  // remove reports no error for a missing file, so signing out twice succeeds.
  std::filesystem::remove(data_dir / kSessionFile, error);
  if (error) {
    return fail(error.message());
  }
  return {};
}

// Puts the token now in memory on disk, then has the live connection reconnect with it.
Result<void> persist(AppState& state, const std::string& token) {
  // An empty token means signed out, so the file is deleted rather than written holding an empty
  // token.
  auto persisted = token.empty() ? delete_session_file(state.data_dir)
                                 : write_session_file(state.data_dir, token);
  if (!persisted) {
    return persisted;
  }
  request_live_reconnect(state);
  return {};
}

}  // namespace

Result<void> save_session(AppState& state, std::string_view token) {
  // Trimming first means a whitespace-only token such as "  " becomes "" and signs out.
  const std::string trimmed = trim_unicode_whitespace(token);
  if (auto stored = state.session_token.with([&](std::string& t) { t = trimmed; }); !stored) {
    return stored;
  }
  return persist(state, trimmed);
}

bool sign_out_if_current(AppState& state, std::string_view token) {
  const bool cleared = state.session_token
                           .with([&](std::string& t) {
                             // An empty stored token never matches, so a refusal made while signed
                             // out cannot cause a second sign-out.
                             if (t.empty() || t != token) {
                               return false;
                             }
                             t.clear();
                             return true;
                           })
                           .value_or(false);
  if (cleared) {
    (void)persist(state, "");
  }
  return cleared;
}

}  // namespace qor
