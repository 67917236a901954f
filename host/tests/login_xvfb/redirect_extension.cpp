// Test-only web-process extension: sends requests for one base address to
// another, as the browser tests' request routing does. The UI is built with
// the account server at its default address; the test's server listens on a
// port of its own. Both addresses come in the start-up data.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

std::string g_from, g_to;

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const std::string uri = webkit_uri_request_get_uri(request);
  if (uri.compare(0, g_from.size(), g_from) == 0)
    webkit_uri_request_set_uri(request, (g_to + uri.substr(g_from.size())).c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

std::string lookup(GVariant* data, const char* name) {
  const char* s = nullptr;
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_VARDICT) && g_variant_lookup(data, name, "&s", &s)) return s;
  return {};
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                              const GVariant* user_data) {
  g_from = lookup(const_cast<GVariant*>(user_data), "test-redirect-from");
  g_to = lookup(const_cast<GVariant*>(user_data), "test-redirect-to");
  if (g_from.empty() || g_to.empty()) return;
  g_signal_connect(ext, "page-created", G_CALLBACK(on_page_created), nullptr);
}
