// SHA-256 of bytes fed in pieces, and of a file. The system's implementation: OpenSSL EVP on
// Linux, CNG on Windows. Not thread-safe per object.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/result.h"

namespace qor {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits. Call once; the object is spent afterwards.
  std::string hex_digest();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The digest of a whole file, read in pieces. Errors carry the system's message text.
[[nodiscard]] Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace qor
