// The texts of a download's system notification, from its start to its end. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qor {

struct DownloadNotice {
  std::string title;
  std::string body;
};

// While the file arrives: its name, then the megabytes received and, when the server said, of
// how many.
DownloadNotice download_progress_notice(std::string_view name, std::uint64_t received,
                                        std::optional<std::uint64_t> total);
DownloadNotice download_finished_notice(std::string_view name);
DownloadNotice download_failed_notice(std::string_view name);
DownloadNotice download_cancelled_notice(std::string_view name);

// The buttons: the progress notification's, and the finished one's.
inline constexpr std::string_view kCancelDownloadButton = "Отменить";
inline constexpr std::string_view kOpenDownloadButton = "Открыть";
inline constexpr std::string_view kShowDownloadButton = "Показать в папке";

}  // namespace qor
