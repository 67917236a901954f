// Serving the whole built UI from the embedded table (lookup, brotli, content type) versus
// reading the same files raw from dist/trader. Prints the ratio table/raw.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "fw/resources.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::size_t serve_all(const fw::ResourceTable& t) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < t.count; ++i) {
    auto s = fw::serve(t, t.entries[i].path);
    if (s) bytes += s->bytes->size() + s->content_type.size();
  }
  return bytes;
}

std::size_t read_all(const fw::ResourceTable& t, const std::string& dir) {
  std::size_t bytes = 0;
  std::vector<char> buf;
  for (std::size_t i = 0; i < t.count; ++i) {
    std::ifstream f(dir + std::string(t.entries[i].path), std::ios::binary | std::ios::ate);
    buf.resize(static_cast<std::size_t>(f.tellg()));
    f.seekg(0);
    f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    bytes += buf.size();
  }
  return bytes;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  const fw::ResourceTable& t = app::resource_table();
  const std::string dir = TRADER_DIST_DIR;
  std::size_t packed = 0;
  for (std::size_t i = 0; i < t.count; ++i) packed += t.entries[i].size;
  const std::size_t raw_bytes = read_all(t, dir);  // also warms the page cache
  const std::size_t served_bytes = serve_all(t);
  std::vector<double> table, raw;
  for (int round = 0; round < 9; ++round) {
    auto a = Clock::now();
    volatile std::size_t x = read_all(t, dir);
    raw.push_back(seconds_since(a));
    auto b = Clock::now();
    volatile std::size_t y = serve_all(t);
    table.push_back(seconds_since(b));
    (void)x;
    (void)y;
  }
  const double mt = median(table), mr = median(raw);
  std::printf("resources: %zu, compressed %zu bytes, decompressed %zu bytes (files %zu bytes)\n", t.count, packed,
              served_bytes, raw_bytes);
  std::printf("raw file reads (baseline): %.2f ms per pass\n", mr * 1e3);
  std::printf("served from the table:     %.2f ms per pass\n", mt * 1e3);
  std::printf("ratio table/raw: %.2fx (goal <= 1.30x)\n", mt / mr);
  return 0;
}
