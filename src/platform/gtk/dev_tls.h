// Demo and test builds: trust one extra CA, for the three service hosts only.
//
// WebKitGTK has no per-host trust anchor, so a load of a service host that fails for its
// certificate is checked here: when the certificate chains to the CA and is valid for that host,
// it is accepted for every service host it is valid for, and the load is started again. Any other
// host, or a certificate the CA did not sign, keeps the engine's error.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

namespace qor::gtk {

class DevTrust {
 public:
  // Nothing is trusted when the file cannot be read as a PEM certificate.
  explicit DevTrust(const std::filesystem::path& ca_file);
  ~DevTrust();
  DevTrust(const DevTrust&) = delete;
  DevTrust& operator=(const DevTrust&) = delete;

  void watch(WebKitWebView* view);

 private:
  static gboolean on_tls_error(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors, gpointer self);

  GTlsCertificate* ca_ = nullptr;
};

}  // namespace qor::gtk
