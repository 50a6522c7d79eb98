/*
 * Lets the view accept a certificate that fails the engine's checks on a service address, as long
 * as it chains to the single CA read by the constructor. watch connects on_tls_error only when
 * that CA was loaded. The handler verifies the certificate against the failing URI, allows it for
 * every configured host it is also valid for, and loads the URI again.
 */
#include "platform/gtk/dev_tls.h"

#include <string>

#include "core/service/origins.h"
#include "core/service/service.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

bool signed_for(GTlsCertificate* certificate, GTlsCertificate* ca, std::string_view host) {
  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(std::string(service::host_name(host)).c_str(), 443));
  // The verify call returns error flags, and 0 means the certificate has none against this CA and
  // host name. Port 443 only completes the address.
  return g_tls_certificate_verify(certificate, identity.get(), ca) == 0;
}

// Whether the certificate chains to the CA and names the address's host.
bool signed_for_uri(GTlsCertificate* certificate, GTlsCertificate* ca, const char* uri) {
  GObjectPtr<GSocketConnectable> identity(g_network_address_parse_uri(uri, 443, nullptr));
  // A URI that does not parse gives a null identity and is rejected.
  return identity && g_tls_certificate_verify(certificate, identity.get(), ca) == 0;
}

}  // namespace

DevTrust::DevTrust(const std::filesystem::path& ca_file)
    : ca_(g_tls_certificate_new_from_file(ca_file.c_str(), nullptr)) {}

DevTrust::~DevTrust() {
  if (ca_ != nullptr) {
    g_object_unref(ca_);
  }
}

void DevTrust::watch(WebKitWebView* view) {
  if (ca_ != nullptr) {
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);
  }
}

gboolean DevTrust::on_tls_error(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                                GTlsCertificateFlags /*errors*/, gpointer self) {
  auto* trust = static_cast<DevTrust*>(self);
  if (!service::is_service_url(uri) || !signed_for_uri(certificate, trust->ca_, uri)) {
    // Returning FALSE leaves WebKit's own TLS error in place.
    return FALSE;
  }
  WebKitWebContext* context = webkit_web_view_get_context(view);
  for (const auto host : service::kConfiguredHosts.all()) {
    if (signed_for(certificate, trust->ca_, host)) {
      webkit_web_context_allow_tls_certificate_for_host(
          context, certificate, std::string(service::host_name(host)).c_str());
    }
  }
  // The reload comes after the allow calls, so the new load meets the accepted certificate. TRUE
  // tells WebKit the failure is handled.
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

}  // namespace qor::gtk
