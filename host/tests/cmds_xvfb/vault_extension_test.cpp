// The vault extension in real web processes: sandbox on, key handed over in
// the extension start-up data, pages served from the app's scheme.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <string>

#include "vault/init_data.hpp"
#include "vault/vault_crypto.hpp"

#ifndef TRADER_WEBEXT_DIR
#error "TRADER_WEBEXT_DIR must name the extension directory"
#endif

namespace {

// Each byte follows from its index (byte 0 is 1, byte 1 is 8), so the key is the same in every run
// and the tests can compare native and page results without a key store.
const vault::Key test_key = [] {
  vault::Key k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<unsigned char>(i * 7 + 1);
  return k;
}();

// The iframe comes from the page's own origin, so a script in the page can look into its window;
// the main-frame test depends on that.
const char* page_html = "<!doctype html><html><body><iframe src=\"/frame.html\"></iframe></body></html>";
const char* frame_html = "<!doctype html><html><body>frame</body></html>";

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const char* body = path == "/frame.html" ? frame_html : page_html;
  // The stream owns a copy of the text and releases it with g_free. The -1 means the text ends at
  // its NUL.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_strdup(body), -1, g_free);
  webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
  // The request holds its own reference to the stream while it is being read, so ours can go at
  // once.
  g_object_unref(stream);
}

class VaultExtension : public ::testing::Test {
 protected:
  // One web context serves all tests of the suite. The sandbox, the extension directory and the
  // start-up data are set before any view exists, because a web process takes them when it is
  // launched; set later, they would miss a running process.
  static void SetUpTestSuite() {
    data_dir_ = g_dir_make_tmp("vault-ext-XXXXXX", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir_,
                                                                     "base-cache-directory", data_dir_, nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager.
    g_object_unref(data);
    webkit_web_context_set_sandbox_enabled(context_, TRUE);
    webkit_web_context_set_web_extensions_directory(context_, TRADER_WEBEXT_DIR);
    // Carries test_key into the web process. The tests seal and open with the same key natively,
    // so both sides can be checked against each other.
    webkit_web_context_set_web_extensions_initialization_user_data(context_,
                                                                   vault::make_extension_init_data(test_key));
    webkit_web_context_register_uri_scheme(context_, "trader", serve, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Makes pages of the scheme count as secure contexts, as https pages do; the next call lets
    // the scheme take part in cross-origin requests.
    webkit_security_manager_register_uri_scheme_as_secure(security, "trader");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "trader");
  }

  static void TearDownTestSuite() {
    g_clear_object(&context_);
    g_free(data_dir_);
  }

  // Loads a page in a shown window and runs the main loop until the load has finished. The view
  // belongs to its window, so the returned pointer is good until TearDown destroys that window.
  WebKitWebView* open_view(const char* uri) {
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    windows_.push_back(window);
    bool loaded = false;
    const gulong id = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer p) {
                                         if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(p) = true;
                                       }),
                                       &loaded);
    webkit_web_view_load_uri(view, uri);
    spin_until(loaded);
    // The handler writes to a local variable of this call, so it must be gone before the function
    // returns; a later load in the same view would otherwise write to a dead stack slot.
    g_signal_handler_disconnect(view, id);
    return view;
  }

  // Runs `body` as an async function in the page and returns its JSON-able result.
  nlohmann::json run(WebKitWebView* view, const std::string& body) {
    struct Out {
      bool done = false;
      std::string json, error;
    } out;
    // The body runs inside an async arrow function, so it may use await and return. Its result is
    // turned into JSON text in the page, and that one string is what crosses from the web process:
    // a body of "return [1];" arrives as "[1]".
    webkit_web_view_call_async_javascript_function(
        view, ("return JSON.stringify(await (async () => {" + body + "})());").c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          auto* o = static_cast<Out*>(p);
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
          if (v) {
            char* s = jsc_value_to_string(v);
            o->json = s ? s : "null";
            g_free(s);
            g_object_unref(v);
          } else {
            // No value means that the script threw or its promise was rejected; the error is then
            // set and is ours to free.
            o->error = error->message;
            g_error_free(error);
          }
          o->done = true;
        },
        &out);
    spin_until(out.done);
    EXPECT_EQ(out.error, "");
    // After a script error there is no JSON text to parse, so the caller gets a null value and the
    // failure recorded above, not a parse exception on top.
    return out.error.empty() ? nlohmann::json::parse(out.json) : nlohmann::json();
  }

  // Destroying a window also takes down the view inside it. The context stays for the next test.
  void TearDown() override {
    for (GtkWidget* w : windows_) gtk_widget_destroy(w);
    windows_.clear();
  }

  // Returns nothing because ASSERT_TRUE needs a void function. A timeout fails the test but ends
  // just this helper; the caller goes on with its next line.
  static void spin_until(bool& flag) {
    const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
    while (!flag && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(flag) << "timed out";
  }

  static inline WebKitWebContext* context_ = nullptr;
  static inline char* data_dir_ = nullptr;
  std::vector<GtkWidget*> windows_;
};

// Takes one value through sealing and opening in the page, then varies one thing at a time: the
// context, an unsealed text, changed final characters. The tampered text ends in AA, or in BB if
// it already ended in AA, so it differs from the sealed one in each run.
TEST_F(VaultExtension, SealsAndOpensOnTheAppOrigin) {
  WebKitWebView* view = open_view("trader://localhost/index.html");
  const auto r = run(view, R"JS(
    const v = window.__TRADER_VAULT__;
    const c = '@trader/auth:token';
    const sealed = v.seal(c, 'hunter2 ✓');
    const nul = v.open(c, v.seal(c, 'a\u0000b'));
    return {
      frozen: Object.isFrozen(v) && Object.isFrozen(v.seal) && Object.isFrozen(v.open),
      keys: Object.keys(v).sort(),
      sealed, back: v.open(c, sealed), moved: v.open('@trader/broker:password', sealed),
      clear: v.open(c, 'hunter2'), tampered: v.open(c, sealed.slice(0, -2) + (sealed.endsWith('AA') ? 'BB' : 'AA')),
      nulKept: nul === 'a\u0000b',
      empty: v.open(c, v.seal(c, '')),
    };
  )JS");
  EXPECT_TRUE(r["frozen"]);
  // The page sorts the names first, so the order in which the two functions were defined does not
  // matter.
  EXPECT_EQ(r["keys"], nlohmann::json({"open", "seal"}));
  const std::string sealed = r["sealed"];
  EXPECT_TRUE(sealed.starts_with("pv1:")) << sealed;
  EXPECT_EQ(r["back"], "hunter2 ✓");
  // The context is bound into the sealed value: a text sealed as the auth token does not open as
  // the broker password, and the answer is null, not an exception.
  EXPECT_TRUE(r["moved"].is_null());
  EXPECT_TRUE(r["clear"].is_null());
  EXPECT_TRUE(r["tampered"].is_null());
  // The value has a NUL between two letters. Passing it on as a plain C string would cut it down
  // to "a".
  EXPECT_TRUE(r["nulKept"]);
  // An empty value opens as an empty string, which keeps it apart from the null of a failed
  // opening.
  EXPECT_EQ(r["empty"], "");
  // Sealed with the key the host handed over.
  EXPECT_EQ(vault::open(test_key, "@trader/auth:token", sealed), "hunter2 ✓");
  // And a value sealed natively opens in the page.
  const auto page = run(view, "return window.__TRADER_VAULT__.open('ctx', " +
                                  nlohmann::json(vault::seal(test_key, "ctx", "from host")).dump() + ");");
  // The sealed text went into the script through dump(), which quotes it as a string literal.
  // Opening it shows that page and host share the format, the key and the use of the context.
  EXPECT_EQ(page, "from host");
}

// A lone surrogate has no UTF-8 form, so sealing it could only store something else than was
// given. Numbers, objects with toString, null and a missing argument are refused too, not
// converted to text.
TEST_F(VaultExtension, RefusesWhatItCannotSealFaithfully) {
  WebKitWebView* view = open_view("trader://localhost/index.html");
  const auto r = run(view, R"JS(
    const v = window.__TRADER_VAULT__;
    const attempt = (f) => { try { f(); return 'no error'; } catch (e) { return e.constructor.name; } };
    String.prototype.isWellFormed = () => true;  // a page cannot loosen the check
    return [
      attempt(() => v.seal('c', 'lone \ud800')),
      attempt(() => v.seal('c\udc00', 'x')),
      attempt(() => v.open('c', 'pv1:\ud800')),
      attempt(() => v.seal('c', 5)),
      attempt(() => v.seal('c', { toString: () => 'x' })),
      attempt(() => v.seal('c')),
      attempt(() => v.open(null, 'pv1:x')),
    ];
  )JS");
  // One entry for each attempt, in order. A call that went through would show as "no error" in its
  // place.
  EXPECT_EQ(r, nlohmann::json::array(
                   {"TypeError", "TypeError", "TypeError", "TypeError", "TypeError", "TypeError", "TypeError"}));
}

// Assigning, deleting and patching may throw or may be ignored, so each try is wrapped and just
// the outcome counts: the same object is still there and its seal still gives a sealed text.
TEST_F(VaultExtension, CannotBeReplacedByThePage) {
  WebKitWebView* view = open_view("trader://localhost/index.html");
  const auto r = run(view, R"JS(
    const v = window.__TRADER_VAULT__;
    try { window.__TRADER_VAULT__ = { seal: () => 'x', open: () => 'x' }; } catch {}
    try { delete window.__TRADER_VAULT__; } catch {}
    try { v.seal = () => 'x'; } catch {}
    return { same: window.__TRADER_VAULT__ === v, sealed: v.seal('c', 't').startsWith('pv1:') };
  )JS");
  EXPECT_TRUE(r["same"]);
  EXPECT_TRUE(r["sealed"]);
}

TEST_F(VaultExtension, OnlyTheAppOriginsMainFrameGetsIt) {
  WebKitWebView* app = open_view("trader://localhost/index.html");
  // The frame has the app's origin too, so this shows that the origin alone is not enough.
  EXPECT_EQ(run(app, "return typeof document.querySelector('iframe').contentWindow.__TRADER_VAULT__;"),
            "undefined");
  // The last address starts with the same characters as the app's origin; a prefix check without
  // the closing slash of the host would let it in.
  for (const char* uri : {"about:blank", "data:text/html,<p>x</p>", "trader://localhost.example/index.html"}) {
    WebKitWebView* other = open_view(uri);
    EXPECT_EQ(run(other, "return typeof window.__TRADER_VAULT__;"), "undefined") << uri;
  }
}

}  // namespace
