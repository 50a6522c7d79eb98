/*
 * Hashes a file through Sha256 in 64 KiB reads, so memory stays fixed whatever the file's size.
 */
#include "core/util/sha256.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace qor {

Result<std::string> sha256_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return fail(std::strerror(errno));
  }
  Sha256 digest;
  std::vector<char> buffer(1 << 16);
  // The last read is usually short and stops the loop, but its gcount bytes are still hashed;
  // bad() then tells a read error apart from plain end of file.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
  }
  if (file.bad()) {
    return fail("read error: " + path.string());
  }
  return digest.hex_digest();
}

}  // namespace qor
