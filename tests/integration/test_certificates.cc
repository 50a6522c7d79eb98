/*
 * Builds a CA and a server certificate by running the openssl command line three times in the
 * object's own temporary folder: a self-signed P-256 CA, then a server key and signing request,
 * then the CA's signature over that request with the extensions written to server.ext. A failing
 * command throws, so construction finishes only if every command exited 0.
 */
#include "test_certificates.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qor::testing {
namespace {

void openssl(const std::string& arguments) {
  // Output is discarded; only the exit status counts, and a nonzero one becomes a runtime_error
  // naming the arguments.
  if (std::system(("openssl " + arguments + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl " + arguments + " failed");
  }
}

}  // namespace

// dir_ is declared before the three paths, so it already exists when they are built from
// dir_.path().
TestCertificates::TestCertificates()
    : ca_(dir_.path() / "ca.pem"),
      certificate_(dir_.path() / "server.pem"),
      key_(dir_.path() / "server.key") {
  const auto d = dir_.path().string();
  openssl(
      "req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
      "'/CN=Test CA' -addext basicConstraints=critical,CA:TRUE -addext "
      "keyUsage=critical,keyCertSign -keyout " +
      d + "/ca.key -out " + ca_.string());
  write_text(dir_.path() / "server.ext",
             "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n"
             "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  openssl(
      "req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 "
      "-keyout " +
      key_.string() + " -out " + d + "/server.csr");
  openssl("x509 -req -in " + d + "/server.csr -CA " + ca_.string() + " -CAkey " + d +
          "/ca.key -CAcreateserial -days 2 -extfile " + d + "/server.ext -out " +
          certificate_.string());
}

}  // namespace qor::testing
