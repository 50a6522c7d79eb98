/*
 * Checks per-origin permission answers: reading and writing permissions.json, which page may ask
 * at all, how stored answers decide a request, and the question shown to the user. asking_origin
 * turns a requester (window label, page URL, optional frame origin) into the origin whose answers
 * apply. decide_permission matches the wanted permissions against that origin's answers. The host
 * functions combine both, returning either a stored answer or a prompt that
 * remember_permission_answer later saves. Answers reach the file only after run_startup.
 */
#include "core/host/site_permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/host/startup.h"
#include "core/service/origins.h"
#include "fakes/fakes.h"
#include "fakes/temp_dir.h"

namespace qor {
namespace {

using testing::FakeHost;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The https origins of the service host and its apex host, the only origins whose answers are
// kept.
const std::string kService = service::https_origin(service::kHost);
const std::string kApex = service::https_origin(service::kApexHost);

TEST(SitePermissionsFileTest, KeepsOnlyWellFormedAnswersOfTheServicesOrigins) {
  struct Case {
    const char* name;
    std::string text;
    SitePermissions expected;
  };
  // Entries are checked one by one. An unknown permission, or an answer that is not the lowercase
  // string allow or deny, drops only that entry. An origin whose value is not an object, or whose
  // key is not a service origin exactly as written, is dropped. A repeated key, broken JSON, a
  // top-level array or an empty file yield no answers at all.
  const Case cases[] = {
      {"answers of two origins",
       R"({")" + kService + R"(":{"notifications":"allow","geolocation":"deny"},")" + kApex +
           R"(":{"microphone":"allow","camera":"deny","clipboard-read":"allow"}})",
       {{kService,
         {{Permission::Notifications, PermissionAnswer::Allow},
          {Permission::Geolocation, PermissionAnswer::Deny}}},
        {kApex,
         {{Permission::Microphone, PermissionAnswer::Allow},
          {Permission::Camera, PermissionAnswer::Deny},
          {Permission::ClipboardRead, PermissionAnswer::Allow}}}}},
      {"bad entries left out, the rest kept",
       R"({")" + kService +
           R"(":{"notifications":"allow","camera":true,"microphone":"Allow","push":"allow",)"
           R"("geolocation":null}})",
       {{kService, {{Permission::Notifications, PermissionAnswer::Allow}}}}},
      {"foreign origin", R"({"https://evil.example":{"notifications":"allow"}})", {}},
      {"service host on another scheme",
       R"({"http://)" + std::string(service::kHost) + R"(":{"notifications":"allow"}})",
       {}},
      {"origin not in its written form",
       R"({")" + kService + R"(/":{"notifications":"allow"}})",
       {}},
      {"origin's answers not an object", R"({")" + kService + R"(":["notifications"]})", {}},
      {"an array", R"([{"notifications":"allow"}])", {}},
      {"not JSON", "notifications = allow", {}},
      {"cut short", R"({")" + kService + R"(":{"notifications":"al)", {}},
      {"repeated key",
       R"({")" + kService + R"(":{"notifications":"deny","notifications":"allow"}})",
       {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_text(dir.path() / "permissions.json", c.text);
    EXPECT_EQ(load_site_permissions(dir.path()), c.expected);
  }
  TempDir empty;
  EXPECT_TRUE(load_site_permissions(empty.path()).empty());
}

TEST(SitePermissionsFileTest, WritesSortedPrettyJsonThatReadsBackTheSame) {
  TempDir dir;
  const SitePermissions answers{{kService,
                                 {{Permission::Notifications, PermissionAnswer::Allow},
                                  {Permission::Geolocation, PermissionAnswer::Deny}}}};
  ASSERT_TRUE(save_site_permissions(dir.path(), answers));
  // Permission names are written in sorted order, so geolocation comes before notifications, and
  // no newline follows the closing brace.
  EXPECT_EQ(read_text(dir.path() / "permissions.json"), "{\n  \"" + kService +
                                                            "\": {\n"
                                                            "    \"geolocation\": \"deny\",\n"
                                                            "    \"notifications\": \"allow\"\n"
                                                            "  }\n}");
  EXPECT_EQ(load_site_permissions(dir.path()), answers);
}

TEST(SitePermissionsFileTest, IsOwnerOnlyAndAnOlderWiderFileIsTightenedByTheNextWrite) {
  const auto mode = [](const std::filesystem::path& path) {
    struct stat info{};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
  };
  const SitePermissions answers{{kService, {{Permission::Camera, PermissionAnswer::Deny}}}};
  TempDir fresh;
  ASSERT_TRUE(save_site_permissions(fresh.path(), answers));
  EXPECT_EQ(mode(fresh.path() / "permissions.json"), 0600U);

  TempDir older;
  const auto file = older.path() / "permissions.json";
  write_text(file, "{}");
  // An existing file that others can read must be narrowed to 0600 by the next save rather than
  // keep its old mode.
  std::filesystem::permissions(file, std::filesystem::perms(0644));
  ASSERT_TRUE(save_site_permissions(older.path(), answers));
  EXPECT_EQ(mode(file), 0600U);
  EXPECT_EQ(load_site_permissions(older.path()), answers);
}

TEST(SitePermissionRulesTest, OnlyTheMainWindowsServicePagesAreAsked) {
  // The service host name with port 1, showing that the port is part of the origin.
  const std::string other_port =
      "https://" + std::string(service::kHost).substr(0, std::string(service::kHost).find(':')) +
      ":1";
  struct Case {
    const char* name;
    std::string label;
    std::string page_url;
    std::optional<std::string> frame_origin;
    std::optional<std::string> origin;
  };
  // Only the window labelled main may ask, and only from an https page of one of the two service
  // origins; a frame must share the page's origin. Path, query and fragment are ignored. Another
  // port, plain http, the embedded asset page, an empty URL and the audio or toast windows give no
  // origin.
  const Case cases[] = {
      {"service page", "main", kService + "/music?x=1#y", {}, kService},
      {"apex page", "main", kApex + "/", {}, kApex},
      {"frame of the same origin", "main", kService + "/", kService, kService},
      {"foreign frame in a service page", "main", kService + "/", "https://evil.example", {}},
      {"service frame in a foreign page", "main", "https://evil.example/", kService, {}},
      {"foreign page", "main", "https://evil.example/", {}, {}},
      {"service host on another port", "main", other_port + "/", {}, {}},
      {"plain http on the service host",
       "main",
       "http://" + std::string(service::kHost) + "/",
       {},
       {}},
      {"embedded page", "main", "qor-asset://localhost/offline.html", {}, {}},
      {"no page yet", "main", "", {}, {}},
      {"hidden player", "audio", kService + "/", {}, {}},
      {"toast", "toast-1", kService + "/", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string_view> frame;
    if (c.frame_origin) {
      frame = *c.frame_origin;
    }
    EXPECT_EQ(asking_origin({c.label, c.page_url, frame}), c.origin);
  }
}

TEST(SitePermissionRulesTest, AskedUnlessEveryWantedPermissionWasAnswered) {
  const SitePermissions answers{{kService,
                                 {{Permission::Microphone, PermissionAnswer::Allow},
                                  {Permission::Camera, PermissionAnswer::Deny},
                                  {Permission::Notifications, PermissionAnswer::Allow}}}};
  using enum Permission;
  struct Case {
    const char* name;
    std::string origin;
    std::vector<Permission> wanted;
    PermissionDecision decision;
  };
  // Allow needs every wanted permission allowed. A refusal next to an allowed one gives Deny, and
  // a never answered one next to an allowed one gives Ask. One origin's answers do not apply to
  // another, and an empty list is denied.
  const Case cases[] = {
      {"allowed", kService, {Notifications}, PermissionDecision::Allow},
      {"refused", kService, {Camera}, PermissionDecision::Deny},
      {"never answered", kService, {Geolocation}, PermissionDecision::Ask},
      {"one allowed, one refused", kService, {Microphone, Camera}, PermissionDecision::Deny},
      {"one allowed, one never answered",
       kService,
       {Microphone, ClipboardRead},
       PermissionDecision::Ask},
      {"answers are kept per origin", kApex, {Notifications}, PermissionDecision::Ask},
      {"nothing wanted", kService, {}, PermissionDecision::Deny},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_permission(answers, c.origin, c.wanted), c.decision);
  }
}

TEST(SitePermissionRulesTest, QuestionNamesTheHostAndWhatIsAsked) {
  using enum Permission;
  struct Case {
    std::vector<Permission> wanted;
    const char* question;
  };
  // The question names the host without scheme or port and picks one phrase per permission;
  // microphone and camera together share one phrase.
  const Case cases[] = {
      {{Microphone}, "Сайт 127.0.0.1 запрашивает доступ к микрофону"},
      {{Camera}, "Сайт 127.0.0.1 запрашивает доступ к камере"},
      {{Microphone, Camera}, "Сайт 127.0.0.1 запрашивает доступ к микрофону и камере"},
      {{ClipboardRead}, "Сайт 127.0.0.1 запрашивает доступ к буферу обмена"},
      {{Geolocation}, "Сайт 127.0.0.1 запрашивает доступ к вашему местоположению"},
      {{Notifications}, "Сайт 127.0.0.1 запрашивает разрешение показывать уведомления"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EXPECT_EQ(permission_question("https://127.0.0.1:39443", c.wanted), c.question);
  }
  EXPECT_EQ(permission_question("https://club.example", std::vector{Geolocation}),
            "Сайт club.example запрашивает доступ к вашему местоположению");
}

class SitePermissionsHostTest : public ::testing::Test {
 protected:
  // Pointing the fake host at the temp dir makes run_startup and every saved answer use
  // permissions.json there.
  SitePermissionsHostTest() { fake_.paths.dir = dir_.path(); }

  TempDir dir_;
  FakeHost fake_;
};

TEST_F(SitePermissionsHostTest, AnAnswerIsKeptAcrossStartsAndGivenWithoutAsking) {
  ASSERT_TRUE(run_startup(fake_.host));
  const std::string url = kService + "/";
  const PermissionRequester page{"main", url, std::nullopt};
  const std::vector wanted{Permission::Notifications};
  // Before any answer the state is Prompt, and the request returns a prompt carrying the origin to
  // remember.
  EXPECT_EQ(permission_state(fake_.host, page, Permission::Notifications), PermissionState::Prompt);
  const auto asked = answer_permission_request(fake_.host, page, wanted);
  ASSERT_TRUE(std::holds_alternative<PermissionPrompt>(asked));
  const auto& prompt = std::get<PermissionPrompt>(asked);
  EXPECT_EQ(prompt.origin, kService);
  remember_permission_answer(fake_.host, prompt, PermissionAnswer::Allow);

  // A second fake host over the same directory stands for the next start; it knows the answer only
  // through the file read by run_startup.
  FakeHost restarted;
  restarted.paths.dir = dir_.path();
  ASSERT_TRUE(run_startup(restarted.host));
  const auto answered = answer_permission_request(restarted.host, page, wanted);
  ASSERT_TRUE(std::holds_alternative<PermissionAnswer>(answered));
  EXPECT_EQ(std::get<PermissionAnswer>(answered), PermissionAnswer::Allow);
  EXPECT_EQ(permission_state(restarted.host, page, Permission::Notifications),
            PermissionState::Granted);
  EXPECT_EQ(origins_answered(restarted.host, Permission::Notifications, PermissionAnswer::Allow),
            std::vector{kService});
  // The same origin in another window, and a foreign frame, are still refused.
  EXPECT_EQ(
      permission_state(restarted.host, {"audio", url, std::nullopt}, Permission::Notifications),
      PermissionState::Denied);
  EXPECT_EQ(permission_state(restarted.host, {"main", url, "https://evil.example"},
                             Permission::Notifications),
            PermissionState::Denied);
}

TEST_F(SitePermissionsHostTest, ARefusalIsKeptTooAndNothingIsWrittenBeforeStartUp) {
  const std::string url = kService + "/";
  const PermissionRequester page{"main", url, std::nullopt};
  const std::vector wanted{Permission::Geolocation};
  // Before run_startup the request still prompts, but the remembered Allow is neither written nor
  // kept: after startup the same request prompts again.
  const auto early = answer_permission_request(fake_.host, page, wanted);
  ASSERT_TRUE(std::holds_alternative<PermissionPrompt>(early));
  remember_permission_answer(fake_.host, std::get<PermissionPrompt>(early),
                             PermissionAnswer::Allow);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "permissions.json"));

  ASSERT_TRUE(run_startup(fake_.host));
  const auto asked = answer_permission_request(fake_.host, page, wanted);
  ASSERT_TRUE(std::holds_alternative<PermissionPrompt>(asked));
  // A Deny is written just like an Allow and afterwards reports the page's state as Denied.
  remember_permission_answer(fake_.host, std::get<PermissionPrompt>(asked), PermissionAnswer::Deny);
  EXPECT_EQ(load_site_permissions(dir_.path()),
            (SitePermissions{{kService, {{Permission::Geolocation, PermissionAnswer::Deny}}}}));
  EXPECT_EQ(permission_state(fake_.host, page, Permission::Geolocation), PermissionState::Denied);
}

}  // namespace
}  // namespace qor
