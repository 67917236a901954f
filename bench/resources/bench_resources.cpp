// Serving the whole built UI from the embedded table (lookup, brotli, content type) versus
// reading the same files raw from dist/trader. Prints the ratio table/raw for a fresh
// process's first pass (each pass in a process of its own, which starts what the host starts
// with its first window) and for later passes, which find the table's bytes decompressed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "fw/resources.hpp"
#include "fresh_pass.hpp"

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

// One pass of `kind` in this fresh process, in ms, on stdout.
int one_pass(const char* kind) {
  const fw::ResourceTable& t = app::resource_table();
  auto a = Clock::now();
  if (std::strcmp(kind, "table") == 0) {
    // What the host starts as its first window loads the entry page.
    fw::warm_page(t, "/");
    fw::warm_table(t);
    serve_all(t);
  } else {
    read_all(t, TRADER_DIST_DIR);
  }
  std::printf("%.3f\n", seconds_since(a) * 1e3);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--one-pass") == 0) return one_pass(argv[2]);
  const fw::ResourceTable& t = app::resource_table();
  const std::string dir = TRADER_DIST_DIR;
  std::size_t packed = 0;
  for (std::size_t i = 0; i < t.count; ++i) packed += t.entries[i].size;
  const std::size_t raw_bytes = read_all(t, dir);  // also warms the page cache

  // Fresh processes, taking turns, so both see the same machine.
  std::vector<double> cold_table, cold_raw;
  for (int round = 0; round < 9; ++round) {
    for (const char* kind : round % 2 ? std::vector<const char*>{"raw", "table"} : std::vector<const char*>{"table", "raw"}) {
      const double ms = fresh_pass(argv[0], kind);
      if (ms < 0) {
        std::fprintf(stderr, "bench-resources: a fresh %s pass failed\n", kind);
        return 1;
      }
      (std::strcmp(kind, "table") == 0 ? cold_table : cold_raw).push_back(ms);
    }
  }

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
  const double mt = median(table) * 1e3, mr = median(raw) * 1e3;
  const double ct = median(cold_table), cr = median(cold_raw);
  std::printf("resources: %zu, compressed %zu bytes, decompressed %zu bytes (files %zu bytes)\n", t.count, packed,
              served_bytes, raw_bytes);
  std::printf("first pass of a fresh process, median of 9 each:\n");
  std::printf("  raw file reads (baseline): %7.2f ms\n", cr);
  std::printf("  served from the table:     %7.2f ms\n", ct);
  std::printf("  ratio table/raw, cold: %.2fx (goal <= 1.30x)\n", ct / cr);
  std::printf("later passes, median of 9:\n");
  std::printf("  raw file reads (baseline): %7.2f ms\n", mr);
  std::printf("  served from the table:     %7.2f ms\n", mt);
  std::printf("  ratio table/raw, warm: %.2fx (goal <= 1.30x)\n", mt / mr);
  return 0;
}
