// Test-only web-process extension: sends requests for one base address to
// another, as the browser tests' request routing does. The UI is built with
// the account server at its default address; the test's server listens on a
// port of its own. Both addresses come in the start-up data, and so may a
// file whose script runs in every app page before the page's own (what a
// browser test's init script is elsewhere). The file is read for each page:
// a test adds to it as it goes, as a browser test adds init scripts.
#include <webkit2/webkit-web-extension.h>

#include <string>
#include <string_view>

namespace {

std::string g_from, g_to, g_script_file;

gboolean on_send_request(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const std::string uri = webkit_uri_request_get_uri(request);
  if (uri.compare(0, g_from.size(), g_from) == 0)
    webkit_uri_request_set_uri(request, (g_to + uri.substr(g_from.size())).c_str());
  return FALSE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", G_CALLBACK(on_send_request), nullptr);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !std::string_view(uri).starts_with("trader://localhost/")) return;
  gchar* script = nullptr;
  if (!g_file_get_contents(g_script_file.c_str(), &script, nullptr, nullptr)) {
    g_warning("test init script: cannot read %s", g_script_file.c_str());
    return;
  }
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* done = jsc_context_evaluate(js, script, -1);
  g_free(script);
  if (JSCException* e = jsc_context_get_exception(js)) {
    g_warning("test init script: %s", jsc_exception_get_message(e));
    jsc_context_clear_exception(js);
  }
  g_clear_object(&done);
  g_object_unref(js);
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
  g_script_file = lookup(const_cast<GVariant*>(user_data), "test-init-script-file");
  if (!g_script_file.empty())
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
  if (g_from.empty() || g_to.empty()) return;
  g_signal_connect(ext, "page-created", G_CALLBACK(on_page_created), nullptr);
}
