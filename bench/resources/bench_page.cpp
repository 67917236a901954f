// The same comparison as seen by a web view: a page fetches every resource of the built UI
// through a scheme served from the embedded table and through one that reads the files raw.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "fw/resources.hpp"

namespace {

const std::string kDist = TRADER_DIST_DIR;

void answer(WebKitURISchemeRequest* req, fw::Bytes bytes, const std::string& type) {
  auto* holder = new fw::Bytes(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                         [](gpointer p) { delete static_cast<fw::Bytes*>(p); }, holder);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, static_cast<gint64>(g_bytes_get_size(b)));
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type.c_str());
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_content_type(r, type.c_str());
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r);
  g_object_unref(s);
  g_bytes_unref(b);
}

void from_table(WebKitURISchemeRequest* req, gpointer) {
  auto s = fw::serve(app::resource_table(), webkit_uri_scheme_request_get_path(req));
  answer(req, s ? std::move(s->bytes) : std::make_shared<const std::vector<std::uint8_t>>(),
         s ? s->content_type : "text/plain");
}

void from_files(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  if (path == "/__bench") {
    std::string page = "<!doctype html><title>bench</title>";
    return answer(req, std::make_shared<const std::vector<std::uint8_t>>(page.begin(), page.end()), "text/html");
  }
  std::ifstream f(kDist + path, std::ios::binary | std::ios::ate);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string type = fw::content_type_for(path, bytes.data(), bytes.size());
  answer(req, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), type);
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench-resources-page: no display\n");
    return 1;
  }
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, "benchtable", from_table, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "benchraw", from_files, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  for (const char* s : {"benchtable", "benchraw"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, "benchraw://localhost/__bench");
  while (webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) g_main_context_iteration(nullptr, TRUE);

  std::string paths = "[";
  const auto& t = app::resource_table();
  for (std::size_t i = 0; i < t.count; ++i) paths += (i ? ",\"" : "\"") + std::string(t.entries[i].path) + "\"";
  paths += "]";
  const char* body = R"JS(
    const list = JSON.parse(paths);
    async function pass(base) {
      const t0 = performance.now();
      for (const p of list) { const r = await fetch(base + p, { cache: 'no-store' }); await r.arrayBuffer(); }
      return performance.now() - t0;
    }
    await pass('benchraw://localhost'); await pass('benchtable://localhost');
    const raw = [], table = [];
    for (let i = 0; i < 9; i++) { raw.push(await pass('benchraw://localhost')); table.push(await pass('benchtable://localhost')); }
    const med = a => a.sort((x, y) => x - y)[a.length >> 1];
    return JSON.stringify({ raw: med(raw), table: med(table) });
  )JS";
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "paths", "s", paths.c_str());
  std::string result;
  bool done = false;
  struct R {
    std::string* out;
    bool* done;
  } r{&result, &done};
  webkit_web_view_call_async_javascript_function(
      view, body, -1, g_variant_dict_end(&d), nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer p) {
        auto* rr = static_cast<R*>(p);
        GError* e = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &e);
        if (v) {
          char* s = jsc_value_to_string(v);
          *rr->out = s;
          g_free(s);
          g_object_unref(v);
        } else {
          *rr->out = std::string("error: ") + e->message;
          g_error_free(e);
        }
        *rr->done = true;
      },
      &r);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  double raw = 0, table = 0;
  if (std::sscanf(result.c_str(), "{\"raw\":%lf,\"table\":%lf}", &raw, &table) != 2) {
    std::fprintf(stderr, "bench-resources-page: %s\n", result.c_str());
    return 1;
  }
  std::printf("web view, fetch of every resource, raw files (baseline): %.1f ms per pass\n", raw);
  std::printf("web view, fetch of every resource, from the table:       %.1f ms per pass\n", table);
  std::printf("ratio table/raw in the web view: %.2fx (goal <= 1.10x)\n", table / raw);
  return 0;
}
