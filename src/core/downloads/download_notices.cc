/*
 * Builds the Russian title and body of each download notification. Every body starts with the file
 * name, and the progress notice adds the received-megabytes text on a second line.
 */
#include "core/downloads/download_notices.h"

#include "core/util/text.h"

namespace qor {

DownloadNotice download_progress_notice(std::string_view name, std::uint64_t received,
                                        std::optional<std::uint64_t> total) {
  return {.title = "Загрузка файла",
          .body = std::string(name) + "\n" + received_megabytes_text(received, total)};
}

DownloadNotice download_finished_notice(std::string_view name) {
  return {.title = "Загрузка завершена", .body = std::string(name)};
}

DownloadNotice download_failed_notice(std::string_view name) {
  return {.title = "Не удалось загрузить файл", .body = std::string(name)};
}

DownloadNotice download_cancelled_notice(std::string_view name) {
  return {.title = "Загрузка отменена", .body = std::string(name)};
}

}  // namespace qor
