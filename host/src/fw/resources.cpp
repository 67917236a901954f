/*
 * Turns request paths into decompressed resources from a sorted, immutable table. serve resolves
 * the path, gets the bytes through decompressed and adds the content type and policy. decompressed
 * keeps one process-wide cache keyed by entry address, in which the first caller does the work and
 * others wait on its future. warm_page and warm_table fill that same cache from detached threads,
 * so tables have to stay in place until the process ends.
 */
#include "fw/resources.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <brotli/decode.h>
#include <glib.h>

namespace fw {

const Resource* ResourceTable::find(std::string_view path) const {
  const Resource* end = entries + count;
  // Binary search, so the entries must be sorted by the byte order string_view compares with.
  // lower_bound yields the first path not less than the one asked for, hence the equality test
  // after it. An empty table gives end at once and so null.
  const Resource* it = std::lower_bound(entries, end, path,
                                        [](const Resource& r, std::string_view p) { return r.path < p; });
  return (it != end && it->path == path) ? it : nullptr;
}

const Resource* resolve_resource(const ResourceTable& table, std::string_view request_path,
                                 std::string* name_out) {
  // The query is cut before decoding, so an escaped "%3F" stays part of the name. For "/foo/?x=1"
  // the path becomes "/foo" and the name "foo".
  std::string path(request_path.substr(0, request_path.find('?')));
  if (!path.empty() && path.back() == '/') path.pop_back();
  // Null for a malformed escape; the path is then looked up as it was written. The decoded copy is
  // owned here and freed after copying.
  if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
    path = decoded;
    g_free(decoded);
  }
  std::string name = path.empty() ? "index.html" : (path[0] == '/' ? path.substr(1) : path);
  if (name.empty()) name = "index.html";
  // Tried in order: "foo" looks for "/foo", "/foo.html", "/foo/index.html" and last the entry
  // page. An unknown path is therefore answered by "/index.html", and null comes back only when
  // the table lacks that too.
  const std::string candidates[] = {"/" + name, "/" + name + ".html", "/" + name + "/index.html",
                                    "/index.html"};
  for (const auto& c : candidates) {
    if (const Resource* r = table.find(c)) {
      if (name_out) *name_out = name;
      return r;
    }
  }
  return nullptr;
}

namespace {
// The length comes from strlen, so a signature with a zero byte cannot be passed here. The size
// test comes first and keeps memcmp inside the buffer.
bool starts(const std::uint8_t* b, std::size_t n, std::size_t off, const char* sig) {
  std::size_t len = std::strlen(sig);
  return n >= off + len && std::memcmp(b + off, sig, len) == 0;
}
}  // namespace

std::string content_type_for(std::string_view name, const std::uint8_t* b, std::size_t n) {
  if (starts(b, n, 0, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts(b, n, 0, "RIFF") && starts(b, n, 8, "WEBP")) return "image/webp";
  if (starts(b, n, 0, "RIFF") && starts(b, n, 8, "WAVE")) return "audio/x-wav";
  // An MP3 without a tag starts with eleven set bits: 0xFF, then a byte whose top three bits are
  // set. 0xFB passes, as 0xFB & 0xE0 is 0xE0; JPEG's 0xD8 gives 0xC0 and goes on to its own test
  // below.
  if (starts(b, n, 0, "ID3") || (n >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "audio/mpeg";
  // Compared by hand because the signature begins with a zero byte, which starts would take as an
  // empty string.
  if (n >= 4 && std::memcmp(b, "\0asm", 4) == 0) return "application/wasm";
  if (starts(b, n, 0, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts(b, n, 0, "GIF8")) return "image/gif";
  if (starts(b, n, 0, "wOF2")) return "font/woff2";
  if (starts(b, n, 0, "wOFF")) return "font/woff";

  // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and ends
  // up as text/html.
  std::string_view base = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  auto dot = base.rfind('.');
  std::string ext = dot == std::string_view::npos ? "" : std::string(base.substr(dot + 1));
  for (auto& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  static const std::pair<const char*, const char*> types[] = {
      {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"css", "text/css"},
      {"html", "text/html"},     {"htm", "text/html"},       {"json", "application/json"},
      {"svg", "image/svg+xml"},  {"wasm", "application/wasm"}, {"png", "image/png"},
      {"webp", "image/webp"},    {"wav", "audio/x-wav"},     {"mp3", "audio/mpeg"},
      {"ico", "image/x-icon"},   {"woff2", "font/woff2"},    {"woff", "font/woff"},
      {"ttf", "font/ttf"},       {"txt", "text/plain"},      {"map", "application/json"},
  };
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "text/html";
}

bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                       std::size_t expected) {
  if (expected > 0) {
    // One buffer of the final size, written once.
    out.resize(expected);
    // Passed in as the buffer's capacity and returned as the bytes written. Too small a buffer
    // fails the call and too large a one leaves n short, so both lead to the streaming path.
    std::size_t n = expected;
    if (BrotliDecoderDecompress(size, data, &n, out.data()) == BROTLI_DECODER_RESULT_SUCCESS && n == expected)
      return true;
    // A size that does not hold: decompress without it.
  }
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return false;
  out.clear();
  // A first guess of four times the input, at least 4096 bytes; 10000 compressed bytes start with
  // 40000.
  out.resize(std::max<std::size_t>(size * 4, 4096));
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::size_t total = 0;
  BrotliDecoderResult r;
  for (;;) {
    // Worked out again on each turn, because resize may move the buffer. total counts the bytes
    // already written and is where the next ones go.
    std::size_t avail_out = out.size() - total;
    std::uint8_t* next_out = out.data() + total;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    total = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // The whole input was given at the start, so a request for more input means a truncated stream
    // and ends as a failure.
    break;
  }
  BrotliDecoderDestroyInstance(st);
  out.resize(total);
  return r == BROTLI_DECODER_RESULT_SUCCESS;
}

std::string_view policy_for(std::string_view name) {
  constexpr std::string_view prefix = "/assets/bot-worker-", suffix = ".js";
  // The length test demands at least one character between prefix and suffix, and keeps the suffix
  // offset from wrapping below zero. "/assets/bot-worker-ab12.js" matches;
  // "/assets/bot-worker-.js" and anything in a subfolder do not.
  bool worker = name.size() > prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
                name.substr(name.size() - suffix.size()) == suffix &&
                name.substr(prefix.size()).find('/') == std::string_view::npos;
  return worker ? kBotWorkerPolicy : std::string_view{};
}

namespace {
// Keyed by the entry: tables are immutable and live as long as the process.
// An entry being decompressed holds the future its other askers wait on.
struct DecompressedCache {
  // Guards the map only; it is not held while a resource is being decompressed.
  std::mutex lock;
  std::unordered_map<const Resource*, std::shared_future<Bytes>> bytes;
};
DecompressedCache& cache() {
  static DecompressedCache* c = new DecompressedCache;  // never destroyed: served bytes may outlive exit
  return *c;
}
}  // namespace

// Does not wait: an entry still in progress counts as not decompressed. The lookup is by address,
// so r must be the table's own entry, not a copy.
bool is_decompressed(const Resource& r) {
  auto& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  auto it = c.bytes.find(&r);
  return it != c.bytes.end() && it->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
         it->second.get() != nullptr;
}

Bytes decompressed(const Resource& r) {
  auto& c = cache();
  std::promise<Bytes> made;
  {
    std::unique_lock<std::mutex> g(c.lock);
    // Whoever inserts the entry does the work. Its future is set before the lock is released, so
    // no other thread meets an empty one.
    auto [it, fresh] = c.bytes.try_emplace(&r);
    if (!fresh) {
      std::shared_future<Bytes> pending = it->second;
      // Released before waiting, since the working thread needs this lock to drop the entry if it
      // fails.
      g.unlock();
      return pending.get();
    }
    it->second = made.get_future().share();
  }
  // Outside the lock, so a large resource does not hold up the small ones.
  auto out = std::make_shared<std::vector<std::uint8_t>>();
  Bytes result;
  if (brotli_decompress(r.data, r.size, *out, r.raw_size)) {
    // With an unknown size the buffer grew by doubling; the spare capacity would otherwise stay in
    // the cache.
    if (r.raw_size == 0) out->shrink_to_fit();
    result = std::move(out);
  } else {
    // Erased before the promise is fulfilled, so threads already waiting get null while a later
    // call starts afresh.
    std::lock_guard<std::mutex> g(c.lock);
    c.bytes.erase(&r);
  }
  made.set_value(result);
  return result;
}

std::optional<Served> serve(const ResourceTable& table, std::string_view request_path) {
  std::string name;
  const Resource* r = resolve_resource(table, request_path, &name);
  if (!r) return std::nullopt;
  Served s;
  s.name = std::string(r->path);
  s.bytes = decompressed(*r);
  if (!s.bytes) return std::nullopt;
  // The type follows the name that answered, so a fallback to the entry page is HTML.
  s.content_type = content_type_for(s.name, s.bytes->data(), s.bytes->size());
  s.content_security_policy = policy_for(s.name);
  return s;
}

namespace {
// The value of attribute `name` of the tag whose inside is `tag`, quoted either way.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  // A hit counts only after white space and directly before "=", so in data-src="a" src="b" the
  // search for src skips the first and returns b. Names are matched by case, and unquoted values
  // are passed over.
  for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
    const std::size_t eq = at + name.size();
    if (at == 0 || !g_ascii_isspace(tag[at - 1]) || eq + 1 >= tag.size() || tag[eq] != '=') continue;
    const char quote = tag[eq + 1];
    if (quote != '"' && quote != '\'') continue;
    const std::size_t end = tag.find(quote, eq + 2);
    if (end == std::string_view::npos) return std::nullopt;
    return tag.substr(eq + 2, end - eq - 2);
  }
  return std::nullopt;
}
}  // namespace

std::vector<std::string> startup_loads(std::string_view html) {
  std::vector<std::string> out;
  const auto find_ci = [&](std::string_view what, std::size_t from) {
    for (; from + what.size() <= html.size(); ++from)
      if (g_ascii_strncasecmp(html.data() + from, what.data(), what.size()) == 0) return from;
    return std::string_view::npos;
  };
  // One pass over the tags, without building a tree. When a closing mark is missing, open becomes
  // npos and the next find ends the loop.
  for (std::size_t open = html.find('<'); open != std::string_view::npos; open = html.find('<', open)) {
    if (html.substr(open, 4) == "<!--") {
      open = html.find("-->", open);
      continue;
    }
    const std::size_t close = html.find('>', open);
    if (close == std::string_view::npos) break;
    const std::string_view tag = html.substr(open + 1, close - open - 1);
    open = close;
    // The name must be followed by white space or the tag's end, so "linked" is not taken for
    // "link".
    const auto named = [&](std::string_view n) {
      return tag.size() >= n.size() && g_ascii_strncasecmp(tag.data(), n.data(), n.size()) == 0 &&
             (tag.size() == n.size() || g_ascii_isspace(tag[n.size()]));
    };
    std::optional<std::string_view> load;
    if (named("script") || named("style")) {
      if (named("script")) load = attribute(tag, "src");
      // Their text is no markup.
      open = find_ci(named("script") ? "</script" : "</style", close);
    } else if (named("link")) {
      const auto rel = attribute(tag, "rel");
      if (rel && (*rel == "stylesheet" || *rel == "modulepreload")) load = attribute(tag, "href");
    }
    if (load && !load->empty()) out.emplace_back(*load);
  }
  return out;
}

void warm_page(const ResourceTable& table, std::string_view page_path) {
  const Resource* page = resolve_resource(table, page_path);
  // A page already decompressed starts no thread, and its loads are not looked at again.
  if (!page || is_decompressed(*page)) return;
  std::thread([&table, page] {
    const Bytes html = decompressed(*page);
    if (!html) return;
    const std::string_view dir = page->path.substr(0, page->path.rfind('/') + 1);
    for (std::string load : startup_loads({reinterpret_cast<const char*>(html->data()), html->size()})) {
      // Only this origin's own files; a query or fragment does not change the file.
      if (load.find(':') != std::string::npos || load.rfind("//", 0) == 0) continue;
      // For the page "/index.html", "./main.js?v=2" becomes "main.js" and is looked up as
      // "/main.js". find is used rather than resolve_resource, so an unknown file is skipped
      // instead of falling back to the entry page.
      load = load.substr(0, load.find_first_of("?#"));
      if (load.rfind("./", 0) == 0) load.erase(0, 2);
      if (const Resource* r = table.find(load[0] == '/' ? load : std::string(dir) + load)) decompressed(*r);
    }
  }).detach();
}

void warm_table(const ResourceTable& table) {
  static std::mutex started_lock;
  static std::vector<const ResourceTable*> started;
  {
    std::lock_guard<std::mutex> g(started_lock);
    // Tables are told apart by address; the list is checked and extended under one lock, so two
    // callers cannot both start the work.
    if (std::find(started.begin(), started.end(), &table) != started.end()) return;
    started.push_back(&table);
  }
  // Smallest first: the many small modules a screen loads are ready soonest, the
  // large bundles the bot editor loads come last.
  auto order = std::make_shared<std::vector<const Resource*>>();
  for (std::size_t i = 0; i < table.count; ++i) order->push_back(&table.entries[i]);
  std::stable_sort(order->begin(), order->end(), [](const Resource* a, const Resource* b) { return a->size < b->size; });
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  // Beside the page's own requests and its web process, not in place of them.
  const unsigned cores = std::thread::hardware_concurrency();
  // One core is left free, within one to two threads: 4 cores give 2, while 2, 1 or an unknown
  // count of 0 give 1.
  const unsigned threads = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 2u);
  for (unsigned t = 0; t < threads; ++t)
    std::thread([order, next] {
      // fetch_add gives each index to one thread. The shared pointers are captured by value and
      // keep the list and counter alive until the last thread is done.
      for (std::size_t i; (i = next->fetch_add(1)) < order->size();)
        if (!is_decompressed(*(*order)[i])) decompressed(*(*order)[i]);
    }).detach();
}

}  // namespace fw
