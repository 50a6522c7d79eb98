#include "core/util/json_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>
#include <vector>

#include "core/util/random.h"
#include "core/util/text.h"

namespace qor {

std::optional<Json> parse_json_strict(std::string_view text) {
  // nlohmann keeps the last of repeated keys; a callback sees every key and marks the repeat.
  std::vector<std::set<std::string>> open_objects;
  bool repeated = false;
  auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second) {
          repeated = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  Json value = Json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || repeated) {
    return std::nullopt;
  }
  return value;
}

std::optional<Json> load_json_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !is_valid_utf8(text)) {
    return std::nullopt;
  }
  return parse_json_strict(text);
}

std::string to_file_text(const Json& value) { return value.dump(2); }

namespace {

std::string system_message(int error) { return std::generic_category().message(error); }

Result<void> write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail(system_message(errno));
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   FileAccess access) {
  std::filesystem::path temp = path;
  temp += ".tmp-" + random_hex(8);
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    return fail(system_message(errno));
  }
  auto written = write_all(fd, text);
  if (written && ::fsync(fd) != 0) {
    written = fail(system_message(errno));
  }
  if (::close(fd) != 0 && written) {
    written = fail(system_message(errno));
  }
  if (written && ::rename(temp.c_str(), path.c_str()) != 0) {
    written = fail(system_message(errno));
  }
  if (!written) {
    ::unlink(temp.c_str());
  }
  return written;
}

}  // namespace qor
