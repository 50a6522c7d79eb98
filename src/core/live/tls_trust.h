// Certificate trust of the client's own TLS connections (live connection, API reads): the
// system's store, and in demo and test builds the CA named by QOR_DEV_CA_FILE for the three
// service hosts alone.
#pragma once

#include <openssl/ssl.h>

#include <string_view>

#include "core/ports/environment.h"

namespace qor {

// Adds the dev CA to the context's store when this is a dev build, QOR_DEV_CA_FILE names a
// readable PEM certificate and host (a name or IP literal, without port) is a service host's.
// Otherwise the context is left alone.
void add_dev_trust(SSL_CTX* context, std::string_view host, const Environment& env);

// Makes the connection check that the peer's certificate names host (a DNS name or an IP
// literal), and sends the name as SNI when it is not an IP literal. False when OpenSSL refuses.
[[nodiscard]] bool expect_peer_name(SSL* connection, std::string_view host);

}  // namespace qor
