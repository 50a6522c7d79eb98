/*
 * Checks the download helpers. safe_download_name turns a suggested name into one file name with
 * no folder part, and numbered_download_name builds the name for a retry after a clash.
 * may_download decides from a DownloadSource whether a download may start, and the notice builders
 * make the Russian notification texts.
 */
#include <gtest/gtest.h>

#include "core/downloads/download_names.h"
#include "core/downloads/download_notices.h"
#include "core/downloads/download_policy.h"
#include "core/service/service.h"

namespace qor {
namespace {

TEST(DownloadNamesTest, ASuggestionBecomesOneSafeNameInsideTheFolder) {
  struct Case {
    std::string suggested;
    std::string name;
  };
  // Folder parts, split on either kind of slash, are dropped. Leading dots and trailing dots or
  // spaces are stripped, control characters go, and a name left empty becomes "download". In the
  // escaped cases only the escaped bytes are removed.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"Отчёт за март.xlsx", "Отчёт за март.xlsx"},
      {"../../x", "x"},
      {"..\\..\\windows\\evil.exe", "evil.exe"},
      {"/etc/passwd", "passwd"},
      {"dir/", "download"},
      {".bashrc", "bashrc"},
      {"...hidden. .", "hidden"},
      {".", "download"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      {"a\nb\tc\x7f\x01.txt", "abc.txt"},
      {"\xc2\x85name.txt", "name.txt"},
      {"invoice\xe2\x80\xaetxt.exe", "invoicetxt.exe"},
      {"bad\xff\xfe utf8.txt", "bad utf8.txt"},
      {" . spaced .txt ", "spaced .txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suggested);
    EXPECT_EQ(safe_download_name(c.suggested), c.name);
  }
}

TEST(DownloadNamesTest, ALongNameIsCutOnACharacterAndKeepsItsExtension) {
  const std::string long_stem(300, 'a');
  // One ASCII byte and then 200 two-byte characters, 401 bytes in all, so a cut that ignores
  // boundaries would split a character.
  const std::string cyrillic_stem = std::string(1, 'x') + [] {
    std::string s;
    for (int i = 0; i < 200; ++i) {
      s += "ж";
    }
    return s;
  }();
  // In the last case the only dot is near the front, so no extension has to survive; an empty
  // suffix always matches.
  for (const auto& [suggested, extension] :
       {std::pair{long_stem + ".tar.gz", std::string(".tar.gz")},
        std::pair{cyrillic_stem + ".pdf", std::string(".pdf")},
        std::pair{"x." + long_stem, std::string()}}) {
    SCOPED_TRACE(suggested.substr(0, 8));
    const std::string name = safe_download_name(suggested);
    // Room stays for " (999)" and the engine's ".wkdownload".
    EXPECT_LE(name.size() + 6 + 11, 255U);
    EXPECT_GT(name.size(), 200U);
    EXPECT_TRUE(name.ends_with(extension));
    EXPECT_EQ(safe_download_name(name), name) << "a cut name is whole UTF-8";
  }
}

TEST(DownloadNamesTest, ATakenNameIsNumberedBeforeItsExtension) {
  struct Case {
    std::string name;
    unsigned attempt;
    std::string numbered;
  };
  // Attempt 0 leaves the name alone. The number goes before .tar.gz or .tar.xz as one extension,
  // and v1.2.zip splits only at its last dot.
  const Case cases[] = {
      {"report.pdf", 0, "report.pdf"},
      {"report.pdf", 1, "report (1).pdf"},
      {"report.pdf", 12, "report (12).pdf"},
      {"archive.tar.gz", 2, "archive (2).tar.gz"},
      {"archive.tar.xz", 1, "archive (1).tar.xz"},
      {"notes", 3, "notes (3)"},
      {"download", 1, "download (1)"},
      {"v1.2.zip", 1, "v1.2 (1).zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.attempt));
    EXPECT_EQ(numbered_download_name(c.name, c.attempt), c.numbered);
  }
}

TEST(DownloadPolicyTest, OnlyTheMainWindowSavesAndOthersThanTheSiteNeedAGestureEach) {
  const std::string site = service::base_url();
  const std::string file = site + "files/report.pdf";
  const std::string site_blob = "blob:" + site.substr(0, site.size() - 1) + "/4f1c";
  const std::string foreign = "https://partner.example/widget";
  const std::string site_page = site + "music";
  struct Case {
    const char* what;
    DownloadSource source;
    bool allowed;
  };
  // Gestures, the top document's load, and the site's own pages and blobs allow a main-window
  // download. Provider pages and foreign frames need a gesture, and a spent gesture allows no
  // second file. With no referrer, no gesture and no top-document load, the origin is hidden and
  // the download is refused. The audio and toast windows are refused even with a gesture.
  const Case cases[] = {
      {"the top document's load", {.label = "main", .url = file, .top_document = true}, true},
      {"a click", {.label = "main", .url = file, .user_gesture = true}, true},
      {"a click in a foreign frame",
       {.label = "main",
        .url = "https://partner.example/f",
        .user_gesture = true,
        .referrer = foreign},
       true},
      {"the site's script", {.label = "main", .url = file, .referrer = site_page}, true},
      {"the site's blob", {.label = "main", .url = site_blob}, true},
      {"a second file from one click",
       {.label = "main", .url = file, .user_gesture = true, .gesture_spent = true},
       false},
      {"a provider's page",
       {.label = "main", .url = file, .referrer = "https://yoomoney.ru/pay"},
       false},
      {"a provider's blob", {.label = "main", .url = "blob:https://www.youtube.com/4f1c"}, false},
      {"a click on a provider's page",
       {.label = "main", .url = file, .user_gesture = true, .referrer = "https://yoomoney.ru/"},
       true},
      {"a foreign frame's script", {.label = "main", .url = file, .referrer = foreign}, false},
      {"a foreign frame's blob",
       {.label = "main", .url = "blob:https://partner.example/4f1c"},
       false},
      {"a hidden origin", {.label = "main", .url = file}, false},
      {"data: without a click", {.label = "main", .url = "data:text/plain,x"}, false},
      {"an opaque blob", {.label = "main", .url = "blob:null/4f1c"}, false},
      {"a Referer that is no document",
       {.label = "main", .url = file, .referrer = "data:,x"},
       false},
      {"the hidden player",
       {.label = "audio", .url = file, .top_document = true, .user_gesture = true},
       false},
      {"a toast", {.label = "toast-1", .url = site_blob, .user_gesture = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(may_download(c.source), c.allowed);
  }
}

TEST(DownloadNoticesTest, TheNotificationNamesTheFileAndHowMuchArrived) {
  // Byte counts are shown in MiB to one decimal: 1572864 / 1048576 = 1.5, and 12897484 / 1048576
  // is about 12.30, shown as 12.3. With no known total, only the received amount appears.
  const auto progress = download_progress_notice("report.pdf", 1572864, 12897484);
  EXPECT_EQ(progress.title, "Загрузка файла");
  EXPECT_EQ(progress.body, "report.pdf\nСкачано 1.5 из 12.3 МБ");
  EXPECT_EQ(download_progress_notice("a.bin", 0, std::nullopt).body, "a.bin\nСкачано 0.0 МБ");
  EXPECT_EQ(download_finished_notice("report.pdf").title, "Загрузка завершена");
  EXPECT_EQ(download_failed_notice("report.pdf").title, "Не удалось загрузить файл");
  EXPECT_EQ(download_cancelled_notice("report.pdf").body, "report.pdf");
}

}  // namespace
}  // namespace qor
