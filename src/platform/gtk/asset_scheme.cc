/*
 * Serves the compiled-in resource bundle to web views on the asset scheme.
 * register_embedded_assets has to run first so that lookups find the bundle at all.
 * register_asset_scheme then installs serve_asset as the scheme's handler and marks the scheme
 * secure, display-isolated and CORS-enabled. For each request, serve_asset joins the request path
 * to the bundle prefix and answers with the bytes, a content type chosen by suffix, no caching and
 * a fixed content security policy. asset_url builds the addresses that pages are loaded from.
 */
#include "platform/gtk/asset_scheme.h"

#include <array>
#include <utility>

#include "core/service/origins.h"
#include "platform/gtk/gobject_ptr.h"

// Generated with the bundle. Registered by hand: a static library drops an object file nobody
// references, and with it a registration done by a constructor.
extern "C" void qor_assets_register_resource();

namespace qor::gtk {
namespace {

// The request path keeps its leading slash, so "/index.html" is looked up as
// "/club/qor/desktop/assets/index.html" and the prefix has no trailing slash.
constexpr std::string_view kResourcePrefix = "/club/qor/desktop/assets";

constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' https:; media-src https:; connect-src qor-ipc:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// The first suffix in table order wins. Anything else, including a path with no extension, is sent
// as application/octet-stream.
const char* mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, const char*>, 5> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".json", "application/json"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (path.ends_with(extension)) {
      return type;
    }
  }
  return "application/octet-stream";
}

void serve_asset(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string resource = std::string(kResourcePrefix) + path;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  // A path that is not in the bundle fails the request with a not-found error and sends no
  // response body.
  if (bytes == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such asset");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = g_bytes_get_size(bytes);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The memory stream keeps its own reference to the bytes, so dropping ours here leaves the data
  // alive for the response.
  g_bytes_unref(bytes);

  const char* type = mime_type_for(path);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The embedded pages run only their own scripts, reach the host only through the invoke scheme
  // and fetch only https media and pictures, whatever text the service hands them.
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Calls the generated registration directly, so linking from a static library cannot leave it out.
void register_embedded_assets() { qor_assets_register_resource(); }

void register_asset_scheme(WebKitWebContext* context) {
  const std::string scheme(service::kAssetScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_asset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string asset_url(std::string_view file) {
  return std::string(service::kAssetOrigin) + "/" + std::string(file);
}

}  // namespace qor::gtk
