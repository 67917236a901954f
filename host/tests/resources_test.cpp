/*
 * Checks how a table of compressed resources answers requests: path lookup with a fallback to the
 * entry page, content types, decompression with kept results, warming ahead of requests, and the
 * policy and hashes for scripts. Most tests use the small table from testsite, and the product
 * tests use the app's own. Decompressed bytes stay with their resource after first use, so tests
 * in one process share that state and their order can matter.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <thread>

#include "app/context.hpp"
#include "fw/resources.hpp"
#include "fw_testing.hpp"

namespace {

struct ServeCase {
  const char* request;
  const char* served;  // table path that answers
  const char* type;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << "'" << c.request << "'"; }

class ServeTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTest, LooksUpFallsBackAndTypes) {
  const auto& c = GetParam();
  auto s = fw::serve(testsite::table(), c.request);
  ASSERT_TRUE(s) << c.request;
  EXPECT_EQ(s->name, c.served) << c.request;
  EXPECT_EQ(s->content_type, c.type) << c.request;
}

// A query is dropped, percent escapes are decoded (%61 is 'a', so /assets/%61pp.js finds app.js),
// and a page is found without its .html ending, with or without a final slash. A path that matches
// nothing is answered with the entry page as text/html, even /icon.png, so a miss still yields a
// result.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeTest,
    ::testing::Values(ServeCase{"/", "/index.html", "text/html"},
                      ServeCase{"", "/index.html", "text/html"},
                      ServeCase{"/window/chart/abc", "/index.html", "text/html"},
                      ServeCase{"/auth/login", "/index.html", "text/html"},
                      ServeCase{"/icon.png", "/index.html", "text/html"},
                      ServeCase{"/Index.html", "/index.html", "text/html"},
                      ServeCase{"/window/page", "/window/page.html", "text/html"},
                      ServeCase{"/window/page/", "/window/page.html", "text/html"},
                      ServeCase{"/assets/app.js", "/assets/app.js", "text/javascript"},
                      ServeCase{"/assets/app.js?v=2", "/assets/app.js", "text/javascript"},
                      ServeCase{"/assets/%61pp.js", "/assets/app.js", "text/javascript"},
                      ServeCase{"/assets/style.css", "/assets/style.css", "text/css"},
                      ServeCase{"/assets/sound/connect.wav", "/assets/sound/connect.wav", "audio/x-wav"},
                      ServeCase{"/assets/sound/error.wav", "/assets/sound/error.wav", "audio/x-wav"},
                      ServeCase{"/assets/sound/success.mp3", "/assets/sound/success.mp3", "audio/mpeg"},
                      ServeCase{"/assets/tiny.wasm", "/assets/tiny.wasm", "application/wasm"},
                      ServeCase{"/assets/bot.webp", "/assets/bot.webp", "image/webp"},
                      ServeCase{"/../index.html", "/index.html", "text/html"}));

TEST(Serve, DecompressesToTheFileBytes) {
  auto s = fw::serve(testsite::table(), "/assets/app.js");
  ASSERT_TRUE(s);
  EXPECT_EQ(std::string(s->bytes->begin(), s->bytes->end()), "window.__appScriptRan = true;\n");
}

TEST(Serve, KeepsTheDecompressedBytesAfterFirstUse) {
  const auto& t = testsite::table();
  const fw::Resource* css = t.find("/assets/style.css");
  ASSERT_TRUE(css);
  auto first = fw::serve(t, "/assets/style.css");
  ASSERT_TRUE(first);
  EXPECT_TRUE(fw::is_decompressed(*css));
  auto again = fw::serve(t, "/assets/style.css?v=2");
  ASSERT_TRUE(again);
  // Comparing the pointers, not the contents, shows that the second request shares the first
  // buffer instead of decompressing again. The query makes no difference to which resource is
  // used.
  EXPECT_EQ(again->bytes.get(), first->bytes.get());
  // A separate decompression gives bytes to compare with, so the shared buffer is also known to be
  // unchanged.
  std::vector<std::uint8_t> fresh;
  ASSERT_TRUE(fw::brotli_decompress(css->data, css->size, fresh));
  EXPECT_EQ(*again->bytes, fresh);
}

TEST(StartupLoads, TakesScriptSourcesStyleSheetsAndModulePreloadsOnly) {
  // Tags inside a script, a style or a comment are only text and must not count, nor must
  // data-src, icons and images. Single quotes and an uppercase tag name are accepted. The result
  // follows document order and keeps each address as written, so "assets/main.css" gets no leading
  // slash.
  const char* html = R"(<!doctype html><html><head>
    <link rel="icon" type="image/png" href="/icon.png" />
    <script type="module" crossorigin src="/assets/main.js"></script>
    <link rel="modulepreload" crossorigin href="/assets/runtime.js">
    <link rel='stylesheet' href='assets/main.css'>
    <script>window.inline = '<script src="/not/loaded.js">';</script>
    <script data-src="/lazy.js"></script>
    <!-- <script src="/commented.js"></script> -->
    <style>body::after { content: '<link rel="stylesheet" href="/not/either.css">'; }</style>
    <img src="/assets/logo.png">
    <LINK rel="stylesheet" href="/upper.css">
    </head><body></body></html>)";
  EXPECT_EQ(fw::startup_loads(html), (std::vector<std::string>{"/assets/main.js", "/assets/runtime.js",
                                                                "assets/main.css", "/upper.css"}));
  // A tag cut off at the end of the text yields nothing.
  EXPECT_TRUE(fw::startup_loads("<script src=").empty());
}

// Has to run before WarmTable in the same process: that test decompresses the whole table, after
// which the two checks for untouched resources could not hold.
TEST(WarmPage, DecompressesThePageAndWhatItLoadsAsItStarts) {
  const auto& t = testsite::table();
  // An ASSERT cannot be used in a lambda that returns a value, so a missing entry is reported here
  // and the test is stopped by the check on all five pointers below.
  auto entry = [&](const char* path) {
    const fw::Resource* r = t.find(path);
    EXPECT_TRUE(r) << path;
    return r;
  };
  const fw::Resource* page = entry("/warm/index.html");
  const fw::Resource* script = entry("/warm/first.js");
  const fw::Resource* style = entry("/warm/first.css");
  const fw::Resource* later = entry("/warm/later.js");
  const fw::Resource* icon = entry("/warm/icon.png");
  ASSERT_TRUE(page && script && style && later && icon);
  fw::warm_page(t, "/warm/index.html");
  // The test does not count on the work being finished when warm_page returns, so it polls, for
  // ten seconds at most. On a timeout the expectations below fail instead of the test hanging.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!(fw::is_decompressed(*script) && fw::is_decompressed(*style)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(fw::is_decompressed(*page));
  EXPECT_TRUE(fw::is_decompressed(*script));
  EXPECT_TRUE(fw::is_decompressed(*style));
  // What the page loads later, or only shows, waits for its request.
  EXPECT_FALSE(fw::is_decompressed(*later));
  EXPECT_FALSE(fw::is_decompressed(*icon));
}

TEST(WarmTable, DecompressesEveryResourceToItsFileBytes) {
  const auto& t = testsite::table();
  fw::warm_table(t);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto all = [&] {
    for (std::size_t i = 0; i < t.count; ++i)
      if (!fw::is_decompressed(t.entries[i])) return false;
    return true;
  };
  while (!all() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Checked again one by one, so that a timeout above is reported with the path of the resource
  // that was not ready.
  for (std::size_t i = 0; i < t.count; ++i) {
    const fw::Resource& r = t.entries[i];
    ASSERT_TRUE(fw::is_decompressed(r)) << r.path;
    std::vector<std::uint8_t> fresh;
    ASSERT_TRUE(fw::brotli_decompress(r.data, r.size, fresh)) << r.path;
    EXPECT_EQ(*fw::decompressed(r), fresh) << r.path;
    // The size stored in the table has to match the real one, although decompression copes with a
    // wrong size.
    EXPECT_EQ(r.raw_size, fresh.size()) << r.path;
  }
}

// A size that does not hold (a table of another build) still yields the bytes.
TEST(Brotli, DecompressesWhateverTheExpectedSize) {
  const fw::Resource* r = testsite::table().find("/assets/noise.bin");
  ASSERT_TRUE(r);
  std::vector<std::uint8_t> want;
  ASSERT_TRUE(fw::brotli_decompress(r->data, r->size, want));
  // With three bytes or more, the five sizes tried below are all different; for two bytes, 1 and
  // size - 1 would be the same case.
  ASSERT_GT(want.size(), 2u);
  for (std::size_t expected : {std::size_t{0}, want.size(), want.size() - 1, want.size() + 1, std::size_t{1}}) {
    std::vector<std::uint8_t> got;
    EXPECT_TRUE(fw::brotli_decompress(r->data, r->size, got, expected)) << expected;
    EXPECT_EQ(got, want) << expected;
  }
  // Half of the compressed data is an unfinished stream and must be reported as a failure, even
  // when the expected size is right.
  std::vector<std::uint8_t> got;
  EXPECT_FALSE(fw::brotli_decompress(r->data, r->size / 2, got, want.size()));
}

TEST(ContentType, SignatureWinsOverExtension) {
  // The first eight bytes are the PNG signature, which outweighs the .js name. Without a known
  // signature the extension decides, and a missing or unknown extension gives text/html.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  EXPECT_EQ(fw::content_type_for("x.js", png, sizeof png), "image/png");
  const unsigned char text[] = {'h', 'i'};
  EXPECT_EQ(fw::content_type_for("noext", text, 2), "text/html");
  EXPECT_EQ(fw::content_type_for("a.unknown", text, 2), "text/html");
  EXPECT_EQ(fw::content_type_for("m.mjs", text, 2), "text/javascript");
}

TEST(ScriptPolicy, OnlyTheBotWorkerScriptHasOne) {
  for (const char* name : {"/assets/bot-worker-Ab1_x.js", "/assets/bot-worker-probe.js"})
    EXPECT_EQ(fw::policy_for(name), fw::kBotWorkerPolicy) << name;
  // Near misses: the name must sit directly in /assets/, start with bot-worker-, have something
  // between that and the ending, and end in .js.
  for (const char* name : {"/assets/bot-worker-x.js.map", "/assets/bot-worker-.js", "/assets/x/bot-worker-a.js",
                           "/bot-worker-a.js", "/assets/bot-compiler-worker-a.js", "/assets/app.js", "/index.html"})
    EXPECT_EQ(fw::policy_for(name), "") << name;
  // The policy follows the resource that answers, so a query in the request does not lose it.
  auto s = fw::serve(testsite::table(), "/assets/bot-worker-probe.js?v=1");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->content_security_policy, fw::kBotWorkerPolicy);
  EXPECT_EQ(fw::serve(testsite::table(), "/assets/app.js")->content_security_policy, "");
}

// The product table: the built UI with its favicon.
TEST(ProductTable, ServesTheEntryPageAndFavicon) {
  const auto& t = app::resource_table();
  auto index = fw::serve(t, "/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->name, "/index.html");
  auto icon = fw::serve(t, "/icon.png");
  // An image type proves a real hit, since a missing icon would be answered with the entry page as
  // text/html.
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->content_type, "image/png");
}

// The built UI's bot worker (named by the bundler) is the one script served with the policy.
TEST(ProductTable, ServesTheBotWorkerWithItsScriptPolicy) {
  const auto& t = app::resource_table();
  // The worker is found through the policy rule because its file name is chosen by the build. The
  // views point at the table's own paths.
  std::vector<std::string_view> with_policy;
  for (std::size_t i = 0; i < t.count; ++i)
    if (!fw::policy_for(t.entries[i].path).empty()) with_policy.push_back(t.entries[i].path);
  ASSERT_EQ(with_policy.size(), 1u);
  auto s = fw::serve(t, std::string(with_policy[0]));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->content_type, "text/javascript");
  EXPECT_EQ(s->content_security_policy, fw::kBotWorkerPolicy);
}

// Gives the hash in the form a content security policy lists it, single quotes included.
std::string sha256_b64(const std::vector<std::uint8_t>& bytes) {
  GChecksum* c = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(c, bytes.data(), bytes.size());
  guint8 d[32];
  // Goes in as the size of the buffer and comes back as the number of bytes written, 32 for
  // SHA-256.
  gsize n = sizeof d;
  g_checksum_get_digest(c, d, &n);
  g_checksum_free(c);
  gchar* b = g_base64_encode(d, n);
  std::string s = std::string("'sha256-") + b + "'";
  g_free(b);
  return s;
}

TEST(ScriptHashes, OneForEachScriptOfEveryTable) {
  for (const fw::ResourceTable* t : {&testsite::table(), &app::resource_table()}) {
    // A multiset ignores order but keeps count: two scripts with equal contents need two entries
    // in the table.
    std::multiset<std::string> want;
    for (std::size_t i = 0; i < t->count; ++i) {
      std::string_view p = t->entries[i].path;
      if (!(p.ends_with(".js") || p.ends_with(".mjs"))) continue;
      std::vector<std::uint8_t> bytes;
      // The hash is taken over the decompressed script, since that is the text a policy hash is
      // matched against.
      ASSERT_TRUE(fw::brotli_decompress(t->entries[i].data, t->entries[i].size, bytes));
      want.insert(sha256_b64(bytes));
    }
    std::multiset<std::string> got(t->script_hashes, t->script_hashes + t->hash_count);
    // Without this, a table with no scripts and no hashes would pass by comparing two empty sets.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
}

}  // namespace
