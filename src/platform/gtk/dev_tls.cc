#include "platform/gtk/dev_tls.h"

#include <string>

#include "core/service/service.h"
#include "platform/gtk/gobject_ptr.h"

namespace qor::gtk {
namespace {

// host[:port] of an https address, a default port written as none; empty when not https.
std::string https_authority(const char* uri) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) {
    return {};
  }
  std::string authority;
  if (g_strcmp0(g_uri_get_scheme(parsed), "https") == 0 && g_uri_get_host(parsed) != nullptr) {
    authority = g_uri_get_host(parsed);
    const int port = g_uri_get_port(parsed);
    if (port > 0 && port != 443) {
      authority += ":" + std::to_string(port);
    }
  }
  g_uri_unref(parsed);
  return authority;
}

bool is_service_authority(std::string_view authority) {
  for (const auto host : service::kAllHosts) {
    if (g_ascii_strcasecmp(std::string(host).c_str(), std::string(authority).c_str()) == 0) {
      return true;
    }
  }
  return false;
}

bool signed_for(GTlsCertificate* certificate, GTlsCertificate* ca, std::string_view host) {
  GObjectPtr<GSocketConnectable> identity(
      g_network_address_new(std::string(service::host_name(host)).c_str(), 443));
  return g_tls_certificate_verify(certificate, identity.get(), ca) == 0;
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
  const std::string authority = https_authority(uri);
  if (!is_service_authority(authority) || !signed_for(certificate, trust->ca_, authority)) {
    return FALSE;
  }
  WebKitWebContext* context = webkit_web_view_get_context(view);
  for (const auto host : service::kAllHosts) {
    if (signed_for(certificate, trust->ca_, host)) {
      webkit_web_context_allow_tls_certificate_for_host(
          context, certificate, std::string(service::host_name(host)).c_str());
    }
  }
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

}  // namespace qor::gtk
