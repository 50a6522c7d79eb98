// A CA and a server certificate made for one test run (openssl command line): the server
// certificate is valid for 127.0.0.1 and localhost.
#pragma once

#include <filesystem>

#include "fakes/temp_dir.h"

namespace qor::testing {

class TestCertificates {
 public:
  TestCertificates();
  const std::filesystem::path& ca() const { return ca_; }
  const std::filesystem::path& certificate() const { return certificate_; }
  const std::filesystem::path& key() const { return key_; }

 private:
  TempDir dir_;
  std::filesystem::path ca_;
  std::filesystem::path certificate_;
  std::filesystem::path key_;
};

}  // namespace qor::testing
