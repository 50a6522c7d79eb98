// A bare WebKitGTK window, the baseline the client is compared with: one WebKitWebView with the
// default web context and settings in a GtkWindow of the client's main window size, loading the
// URL given as the only argument. Nothing else: no scripts, schemes, tray or other windows. Like
// the client's player, it lets media play without a gesture, so a page's autoplay is heard.
//
// Like the client's development build, it trusts the CA in $QOR_DEV_CA_FILE (when set): a page
// whose certificate chains to that CA and names the page's host is allowed for that host and
// loaded again. Like the client, it turns WebKit's DMA-BUF renderer off when the machine has no
// render node, unless WEBKIT_DISABLE_DMABUF_RENDERER is already set.
// Runs until the window is closed or the process is signalled; exits with 2 on a wrong argument
// list and 1 when the CA file cannot be read.
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

enum { kWidth = 1320, kHeight = 860 };

static gboolean has_render_node(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (dir == NULL) {
    return FALSE;
  }
  gboolean found = FALSE;
  const char* name;
  while (!found && (name = g_dir_read_name(dir)) != NULL) {
    found = g_str_has_prefix(name, "renderD");
  }
  g_dir_close(dir);
  return found;
}

static gboolean on_tls_error(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                             GTlsCertificateFlags errors, gpointer data) {
  (void)errors;
  GTlsCertificate* ca = data;
  GSocketConnectable* identity = g_network_address_parse_uri(uri, 443, NULL);
  if (identity == NULL) {
    return FALSE;
  }
  const gboolean trusted = g_tls_certificate_verify(certificate, identity, ca) == 0;
  if (trusted) {
    webkit_web_context_allow_tls_certificate_for_host(
        webkit_web_view_get_context(view), certificate,
        g_network_address_get_hostname(G_NETWORK_ADDRESS(identity)));
    webkit_web_view_load_uri(view, uri);
  }
  g_object_unref(identity);
  return trusted;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  if (!has_render_node()) {
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  }
  gtk_init(&argc, &argv);

  GTlsCertificate* ca = NULL;
  const char* ca_file = getenv("QOR_DEV_CA_FILE");
  if (ca_file != NULL && ca_file[0] != '\0') {
    GError* error = NULL;
    ca = g_tls_certificate_new_from_file(ca_file, &error);
    if (ca == NULL) {
      fprintf(stderr, "cannot read %s: %s\n", ca_file, error->message);
      g_error_free(error);
      return 1;
    }
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitWebsitePolicies* policies =
      webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, NULL);
  GtkWidget* view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "website-policies", policies, NULL);
  g_object_unref(policies);
  if (ca != NULL) {
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), ca);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();

  if (ca != NULL) {
    g_object_unref(ca);
  }
  return 0;
}
