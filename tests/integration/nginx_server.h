// Debian's nginx serving a folder over TLS on 127.0.0.1, started for one test with a generated
// configuration and the test certificates. Besides the folder at "/", it serves the same files at
// "/chunked/" without a declared length (chunked transfer) and at "/slow/" at 1 KiB/s after the
// first 64 KiB; `extra` adds server-level directives (locations). Stopped by its process id.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes/temp_dir.h"
#include "test_certificates.h"

namespace qor::testing {

class NginxServer {
 public:
  explicit NginxServer(const TestCertificates& certificates, const std::string& extra = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>"
  std::string origin() const;
  // The folder served at "/".
  const std::filesystem::path& root() const { return root_; }
  // Request lines seen so far ("GET /path?query HTTP/1.1").
  std::vector<std::string> requests() const;

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace qor::testing
