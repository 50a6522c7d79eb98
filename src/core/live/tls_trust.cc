/*
 * Adds an optional dev CA to an OpenSSL context for service hosts, and sets the peer-name check on
 * a connection, choosing IP-address or DNS-name matching.
 */
#include "core/live/tls_trust.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "core/service/origins.h"
#include "core/service/service.h"

namespace qor {
namespace {

bool is_ip_literal(const std::string& host) {
  std::unique_ptr<ASN1_OCTET_STRING, decltype(&ASN1_OCTET_STRING_free)> ip(
      a2i_IPADDRESS(host.c_str()), ASN1_OCTET_STRING_free);
  return ip != nullptr;
}

}  // namespace

void add_dev_trust(SSL_CTX* context, std::string_view host, const Environment& env) {
  const auto ca_file = service::dev_ca_file(env);
  // Without a dev CA setting, or for a host outside the service, the context keeps only its
  // existing trust.
  if (!ca_file || !service::is_service_host_name(host)) {
    return;
  }
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(ca_file->c_str(), "rb"),
                                                     std::fclose);
  // An unopenable file or a failed PEM read leaves the store unchanged, with no error reported.
  if (!file) {
    return;
  }
  std::unique_ptr<X509, decltype(&X509_free)> ca(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  if (ca) {
    // The store takes its own reference to the certificate, so freeing `ca` afterwards is
    // expected.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(context), ca.get());
  }
}

bool expect_peer_name(SSL* connection, std::string_view host) {
  const std::string name(host);
  if (is_ip_literal(name)) {
    // IP literals are matched against the certificate's IP address and get no SNI.
    return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection), name.c_str()) == 1;
  }
  // Both the name check and the SNI name must be accepted, or the result is false.
  return SSL_set1_host(connection, name.c_str()) == 1 &&
         SSL_set_tlsext_host_name(connection, name.c_str()) == 1;
}

}  // namespace qor
