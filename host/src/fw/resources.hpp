// Read-only table of brotli-compressed resources, generated at build time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct Resource {
  std::string_view path;  // rooted: "/index.html"
  const std::uint8_t* data;
  std::size_t size;
  std::size_t raw_size = 0;  // decompressed, so the bytes are written once into a buffer of their size; 0: unknown
};

struct ResourceTable {
  const Resource* entries = nullptr;  // sorted by path
  std::size_t count = 0;
  const std::string_view* script_hashes = nullptr;  // "'sha256-<base64>'"
  std::size_t hash_count = 0;

  const Resource* find(std::string_view path) const;
};

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// What one request of the scheme yields. The bytes are shared with the cache
// of decompressed resources, which keeps them for the life of the process.
struct Served {
  std::string name;  // the table path that answered, e.g. "/index.html"
  Bytes bytes;
  std::string content_type;
  std::string content_security_policy;  // empty: none
};

// The bot worker's script ("/assets/bot-worker-<hash>.js") runs untrusted code:
// it may load scripts only from the app and from blobs it made, and start no
// workers. The UI's dev and preview servers send the same policy.
inline constexpr std::string_view kBotWorkerPolicy = "script-src 'self' blob:; worker-src 'none'";

// The content-security policy a resource is served with, or empty.
std::string_view policy_for(std::string_view name);

// Maps a request path (undecoded, without query) to the table entry that answers it.
const Resource* resolve_resource(const ResourceTable& table, std::string_view request_path,
                                 std::string* name_out = nullptr);

// Content type by file signature first, then by the requested name's extension.
std::string content_type_for(std::string_view name, const std::uint8_t* bytes, std::size_t size);

// `expected`: the decompressed size when known (0: unknown), which saves growing the buffer.
bool brotli_decompress(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
                       std::size_t expected = 0);

// The resource's decompressed bytes, decompressed on first use and kept after it.
// Safe from any thread: a request for a resource that another thread is
// decompressing waits for that one. A failed decompression yields null and is not kept.
Bytes decompressed(const Resource& r);
bool is_decompressed(const Resource& r);

// Lookup + decompression + type: the whole answer for one path.
std::optional<Served> serve(const ResourceTable& table, std::string_view request_path);

// What an HTML document loads as it starts: the sources of its scripts, and
// its style sheets and module preloads, as written.
std::vector<std::string> startup_loads(std::string_view html);

// Decompresses the page at `page_path` and the table's resources it loads as
// it starts, on a thread of its own, so that their first requests are
// answered at once. The table must outlive the process's threads.
void warm_page(const ResourceTable& table, std::string_view page_path);

// Decompresses the rest of the table on background threads, smallest first, so
// that what a screen loads later (a module, the bot editor's bundler) is ready
// when it is asked for. Once per table; the table must outlive the process's threads.
void warm_table(const ResourceTable& table);

}  // namespace fw
