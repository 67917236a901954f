// The same comparison as seen by a web view: a page fetches every resource of the built UI
// through a scheme served from the embedded table and through one that reads the files raw.
// The first pass of a fresh process (one scheme per process, started as the host starts its
// window) apart from later passes, which find the table's bytes decompressed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "fw/resources.hpp"
#include "fresh_pass.hpp"

namespace {

// Must have no trailing slash: from_files appends request paths, which begin with one, straight
// onto it.
const std::string kDist = TRADER_DIST_DIR;

// Finishes a request from memory. The heap-held shared pointer keeps the vector alive until the
// GBytes is freed, because WebKit may read the stream after this function has returned.
void answer(WebKitURISchemeRequest* req, fw::Bytes bytes, const std::string& type) {
  auto* holder = new fw::Bytes(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
                                         [](gpointer p) { delete static_cast<fw::Bytes*>(p); }, holder);
  GInputStream* s = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(s, static_cast<gint64>(g_bytes_get_size(b)));
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type.c_str());
  // The bench page has a benchraw origin, so its fetches from benchtable are cross-origin and
  // would be rejected without this header.
  soup_message_headers_append(h, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_content_type(r, type.c_str());
  // The response takes ownership of the headers here, so they are not unreferenced below with the
  // rest.
  webkit_uri_scheme_response_set_http_headers(r, h);
  webkit_uri_scheme_request_finish_with_response(req, r);
  g_object_unref(r);
  g_object_unref(s);
  g_bytes_unref(b);
}

void from_table(WebKitURISchemeRequest* req, gpointer) {
  auto s = fw::serve(app::resource_table(), webkit_uri_scheme_request_get_path(req));
  // Only the bytes are moved out, so the content type stays valid whichever argument is evaluated
  // first. An unknown path is answered with an empty text body, not an error.
  answer(req, s ? std::move(s->bytes) : std::make_shared<const std::vector<std::uint8_t>>(),
         s ? s->content_type : "text/plain");
}

void from_files(WebKitURISchemeRequest* req, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  // The page that hosts the measurements is made up here and refers to no resources, so loading it
  // fetches none of the files to be timed.
  if (path == "/__bench") {
    std::string page = "<!doctype html><title>bench</title>";
    return answer(req, std::make_shared<const std::vector<std::uint8_t>>(page.begin(), page.end()), "text/html");
  }
  std::ifstream f(kDist + path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg the file's size. For a file that cannot be opened it returns
  // -1, which is raised to 0 and gives an empty body.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(f.tellg(), 0)));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string type = fw::content_type_for(path, bytes.data(), bytes.size());
  answer(req, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), type);
}

// Runs `body` (an async function body with `paths`) in the page; its result text.
std::string run_in_page(WebKitWebView* view, const char* body, const std::string& paths) {
  GVariantDict d;
  g_variant_dict_init(&d, nullptr);
  g_variant_dict_insert(&d, "paths", "s", paths.c_str());
  std::string result;
  bool done = false;
  // Lives on this stack frame, which is sound because the loop below does not let the function
  // return before the callback has set the flag.
  struct R {
    std::string* out;
    bool* done;
  } r{&result, &done};
  // Length -1 means the body is NUL-terminated. The call takes over the floating variant from
  // g_variant_dict_end, and the callback runs from the main context iterated below.
  webkit_web_view_call_async_javascript_function(
      view, body, -1, g_variant_dict_end(&d), nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer p) {
        auto* rr = static_cast<R*>(p);
        GError* e = nullptr;
        // Returns null with the error set if the script throws or its promise rejects. That
        // becomes text starting with "error", which the callers look for.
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
  return result;
}

// Takes a copy to sort and needs at least one value. For the 7 cold samples it picks index 3, the
// true middle.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// Without --one-pass it first starts 14 fresh copies of itself, then opens its own window for the
// later passes. Each copy skips that block, times one scheme in its own window, prints the time
// and exits.
int main(int argc, char** argv) {
  // --one-pass table|raw: the first pass of this fresh process over one scheme.
  const char* one = argc == 3 && std::strcmp(argv[1], "--one-pass") == 0 ? argv[2] : nullptr;
  if (!one) {
    std::vector<double> cold_table, cold_raw;
    for (int round = 0; round < 7; ++round) {
      // Even rounds start with the table and odd ones with the raw files, so neither kind always
      // runs second.
      for (const char* kind : round % 2 ? std::vector<const char*>{"raw", "table"} : std::vector<const char*>{"table", "raw"}) {
        const double ms = fresh_pass(argv[0], kind);
        if (ms < 0) {
          std::fprintf(stderr, "bench-resources-page: a fresh %s pass failed\n", kind);
          return 1;
        }
        (std::strcmp(kind, "table") == 0 ? cold_table : cold_raw).push_back(ms);
      }
    }
    const double ct = median(cold_table), cr = median(cold_raw);
    std::printf("web view, first fetch of every resource in a fresh process, median of 7 each:\n");
    std::printf("  raw files (baseline): %7.1f ms\n", cr);
    std::printf("  from the table:       %7.1f ms\n", ct);
    // The goal is only printed: 12 ms against 10 ms shows 1.20x and the program still exits with
    // 0.
    std::printf("  ratio table/raw in the web view, cold: %.2fx (goal <= 1.10x)\n", ct / cr);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bench-resources-page: no display\n");
    return 1;
  }
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, "benchtable", from_table, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(ctx, "benchraw", from_files, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  // Secure puts the schemes on a par with https, and CORS-enabled lets the page on one scheme
  // fetch from the other.
  for (const char* s : {"benchtable", "benchraw"}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, s);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, s);
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The context can only be set at construction, and it is the one that knows both schemes.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, nullptr));
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show_all(win);
  webkit_web_view_load_uri(view, "benchraw://localhost/__bench");
  // As the host does while its window's web process starts.
  if (one && std::strcmp(one, "table") == 0) {
    // These calls come before the page starts its timer, so the time spent in them here is not
    // part of the printed figure.
    fw::warm_page(app::resource_table(), "/");
    fw::warm_table(app::resource_table());
  }
  while (webkit_web_view_is_loading(view) || !webkit_web_view_get_uri(view)) g_main_context_iteration(nullptr, TRUE);

  std::string paths = "[";
  const auto& t = app::resource_table();
  // Builds a JSON array, for example ["/a.js","/b.css"], so both schemes are asked for the same
  // paths in the same order.
  for (std::size_t i = 0; i < t.count; ++i) paths += (i ? ",\"" : "\"") + std::string(t.entries[i].path) + "\"";
  paths += "]";
  if (one) {
    // Fetches one resource at a time and waits for the whole body, with no-store so that each
    // fetch reaches the scheme's handler. It relies on the base constant put in front of it below.
    const char* body = R"JS(
      const list = JSON.parse(paths);
      const t0 = performance.now();
      for (const p of list) { const r = await fetch(base + p, { cache: 'no-store' }); await r.arrayBuffer(); }
      return String(performance.now() - t0);
    )JS";
    std::string js = std::string("const base = '") + (std::strcmp(one, "table") == 0 ? "benchtable" : "benchraw") +
                     "://localhost';" + body;
    const std::string result = run_in_page(view, js.c_str(), paths);
    if (result.rfind("error", 0) == 0) {
      std::fprintf(stderr, "bench-resources-page: %s\n", result.c_str());
      return 1;
    }
    // The parent's fresh_pass parses the first line of stdout, so nothing else may be printed
    // there earlier in this mode.
    std::printf("%s\n", result.c_str());
    return 0;
  }
  // One untimed pass of each scheme comes first, then nine timed pairs. The median is index 9 >> 1
  // = 4 of the sorted times.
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
  const std::string result = run_in_page(view, body, paths);
  double raw = 0, table = 0;
  // The format depends on raw coming before table in the script's result object. Error text fills
  // neither value and is reported instead.
  if (std::sscanf(result.c_str(), "{\"raw\":%lf,\"table\":%lf}", &raw, &table) != 2) {
    std::fprintf(stderr, "bench-resources-page: %s\n", result.c_str());
    return 1;
  }
  std::printf("web view, later fetches of every resource, median of 9 passes (after one of each):\n");
  std::printf("  raw files (baseline): %7.1f ms per pass\n", raw);
  std::printf("  from the table:       %7.1f ms per pass\n", table);
  std::printf("  ratio table/raw in the web view, warm: %.2fx (goal <= 1.10x)\n", table / raw);
  return 0;
}
