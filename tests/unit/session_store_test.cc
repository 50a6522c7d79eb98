/*
 * Checks the session token store. Saving trims the token, keeps it in memory, mirrors it into
 * session.json and posts a reconnect message on the live outbox. Loading reads the file back under
 * strict checks. The fixture installs a recording outbox so reconnects can be counted. A lock
 * poisoned by a throwing callback makes saves fail and reads return signed out.
 */
#include "core/state/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/state/app_state.h"
#include "fakes/recording_outbox.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

using testing::RecordingOutbox;

class SessionStoreTest : public ::testing::Test {
 protected:
  // The outbox is handed to the state before any test saves, so no reconnect goes uncounted.
  SessionStoreTest() {
    (void)state_.live_outbox.with([&](auto& o) { o = outbox_; });
  }

  std::filesystem::path file() const { return dir_.path() / "session.json"; }
  std::size_t reconnects() const { return outbox_->sent.size(); }

  // Declared before state_, because members initialize in declaration order and state_ takes its
  // data directory from dir_.
  TempDir dir_;
  AppState state_{dir_.path(), "", DesktopSettings{}};
  std::shared_ptr<RecordingOutbox> outbox_ = std::make_shared<RecordingOutbox>();
};

TEST_F(SessionStoreTest, SaveTrimsAndWritesAnOwnerOnlyFileInTheFixedFormat) {
  // The leading white space includes a no-break space, and the trailing newline is dropped,
  // leaving abc.def.
  ASSERT_TRUE(save_session(state_, "  \u00A0abc.def\n"));
  EXPECT_EQ(current_session_token(state_), "abc.def");
  EXPECT_EQ(read_text(file()), "{\n  \"token\": \"abc.def\"\n}");
  struct stat info{};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // Only the owner may read or write the file, since it holds the sign-in token.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(load_session(dir_.path()), "abc.def");
  ASSERT_EQ(reconnects(), 1U);
  EXPECT_EQ(outbox_->sent[0].dump(), R"({"type":"__reconnect"})");
}

TEST_F(SessionStoreTest, EverySaveAsksForAReconnectEvenWithTheSameToken) {
  ASSERT_TRUE(save_session(state_, "t"));
  ASSERT_TRUE(save_session(state_, "t"));
  EXPECT_EQ(reconnects(), 2U);
}

TEST_F(SessionStoreTest, BlankTokenSignsOutAndDeletesTheFile) {
  ASSERT_TRUE(save_session(state_, "t"));
  // A token of only white space counts as blank: it clears memory and removes the file. The later
  // empty save has no file to remove and still succeeds, and all three saves ask for a reconnect.
  ASSERT_TRUE(save_session(state_, " \t\r\n "));
  EXPECT_EQ(current_session_token(state_), "");
  EXPECT_FALSE(std::filesystem::exists(file()));
  ASSERT_TRUE(save_session(state_, "")) << "signing out without a file succeeds";
  EXPECT_EQ(reconnects(), 3U);
}

TEST_F(SessionStoreTest, AFailedWriteKeepsTheMemoryChangeButAsksForNoReconnect) {
  write_text(dir_.path() / "blocker", "x");
  // The data directory lies under a regular file, so creating it fails with ENOTDIR, whose message
  // becomes the error text.
  AppState state(dir_.path() / "blocker" / "data", "old", DesktopSettings{});
  (void)state.live_outbox.with([&](auto& o) { o = outbox_; });
  const auto result = save_session(state, "new");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not a directory");
  EXPECT_EQ(current_session_token(state), "new");
  EXPECT_EQ(reconnects(), 0U);
}

TEST_F(SessionStoreTest, PoisonedLockFailsSavesAndReadsAsSignedOut) {
  ASSERT_TRUE(save_session(state_, "t"));
  (void)state_.session_token.with([](std::string&) -> void { throw std::runtime_error("x"); });
  const auto result = save_session(state_, "u");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "session_lock");
  EXPECT_EQ(current_session_token(state_), "");
  EXPECT_EQ(load_session(dir_.path()), "t") << "the file keeps its state";
}

TEST_F(SessionStoreTest, ARefusalSignsOutOnlyTheTokenItWasMadeWith) {
  struct Case {
    const char* name;
    const char* stored;
    const char* refused;
    bool signed_out;
  };
  // Only an exact match with the stored token signs out. A prefix, a newer token or an empty
  // stored token is left alone and posts no reconnect.
  const Case cases[] = {
      {"same token", "tok", "tok", true},
      {"token changed meanwhile", "newer", "tok", false},
      {"a prefix of the stored token", "tok2", "tok", false},
      {"already signed out", "", "tok", false},
      {"signed out, refused without a token", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(save_session(state_, c.stored));
    outbox_->sent.clear();
    EXPECT_EQ(sign_out_if_current(state_, c.refused), c.signed_out);
    EXPECT_EQ(current_session_token(state_), c.signed_out ? "" : c.stored);
    EXPECT_EQ(load_session(dir_.path()), c.signed_out ? "" : c.stored);
    EXPECT_EQ(reconnects(), c.signed_out ? 1U : 0U);
  }
  (void)state_.session_token.with([](std::string&) -> void { throw std::runtime_error("x"); });
  EXPECT_FALSE(sign_out_if_current(state_, "tok")) << "a poisoned lock";
}

TEST_F(SessionStoreTest, WithoutAConnectionTheReconnectIsDropped) {
  // This state never gets an outbox, so the reconnect is dropped and the save still succeeds.
  AppState state(dir_.path(), "", DesktopSettings{});
  EXPECT_TRUE(save_session(state, "t"));
}

TEST(SessionLoadTest, OnlyAStringTokenOfAnObjectCounts) {
  struct Case {
    std::string text;
    std::string token;
  };
  // The token must be a string member of a top-level object and is kept untrimmed. CR, LF, NUL or
  // DEL reject it, while U+0085 passes. Nesting 100000 deep or a 2 MiB file is refused as a whole.
  const Case cases[] = {
      {R"({"token":"  keep as is "})", "  keep as is "},
      {R"({"token":"t","other":1})", "t"},
      // Repeated keys do not spoil the file; the last value of a key counts, as in the page.
      {R"({"token":"t","other":1,"other":2})", "t"},
      {R"({"token":"t","other":{"a":1,"a":2}})", "t"},
      {R"({"token":"old","token":"new"})", "new"},
      {R"({"token":42})", ""},
      {R"({"tok":"t"})", ""},
      {R"(["t"])", ""},
      {R"({"token":)", ""},
      {R"({"token":"a\r\nX-Evil: 1"})", ""},
      {R"({"token":"t\u0000"})", ""},
      {R"({"token":"t\u007f"})", ""},
      {R"({"token":"ä€\u0085"})", "ä€\u0085"},
      {R"({"token":"t","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}", ""},
      {R"({"token":"t","x":")" + std::string(2 * 1024 * 1024, 'a') + "\"}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    TempDir dir;
    write_text(dir.path() / "session.json", c.text);
    EXPECT_EQ(load_session(dir.path()), c.token);
  }
  TempDir empty;
  EXPECT_EQ(load_session(empty.path()), "");
}

}  // namespace
}  // namespace qor
