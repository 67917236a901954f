// Build-time tool: a folder -> brotli resource table (a blob + a C++ table that embeds it)
// and the SHA-256 hash list of its scripts.
//
//   embedgen --dir DIST --cpp OUT.cpp --blob OUT.bin --function ns::name [--quality N]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <glib.h>

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string path;  // "/assets/x.js"
  fs::path file;
  std::string raw;
  std::string packed;
  std::size_t raw_size = 0;
  std::size_t offset = 0;
  bool script = false;
  std::string hash;
};

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool compress(const std::string& in, int quality, std::string& out) {
  std::size_t cap = BrotliEncoderMaxCompressedSize(in.size());
  if (cap == 0) cap = in.size() + 1024;
  out.resize(cap);
  std::size_t size = cap;
  int q = in.size() > (1u << 20) ? std::min(quality, 9) : quality;  // q11 on the big bundle takes minutes
  if (!BrotliEncoderCompress(q, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

std::string script_hash(const std::string& bytes) {
  GChecksum* c = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(c, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(c, digest, &len);
  g_checksum_free(c);
  gchar* b64 = g_base64_encode(digest, len);
  std::string h = std::string("'sha256-") + b64 + "'";
  g_free(b64);
  return h;
}

std::string cxx_string(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o += '\\', o += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\%03o", c);
      o += b;
    } else o += static_cast<char>(c);
  }
  return o + "\"";
}

bool is_script(const std::string& path) {
  auto ends = [&](const char* e) {
    std::string s(e);
    return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  return ends(".js") || ends(".mjs");
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir, cpp, blob, function;
  int quality = 11;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--cpp") cpp = argv[i + 1];
    else if (a == "--blob") blob = argv[i + 1];
    else if (a == "--function") function = argv[i + 1];
    else if (a == "--quality") quality = std::atoi(argv[i + 1]);
    else {
      std::cerr << "embedgen: unknown option " << a << "\n";
      return 2;
    }
  }
  if (dir.empty() || cpp.empty() || blob.empty() || function.empty()) {
    std::cerr << "usage: embedgen --dir DIR --cpp OUT.cpp --blob OUT.bin --function ns::name\n";
    return 2;
  }
  if (!fs::is_directory(dir)) {
    std::cerr << "embedgen: " << dir << " is not a folder\n";
    return 1;
  }

  std::vector<Entry> entries;
  for (const auto& de : fs::recursive_directory_iterator(dir)) {
    if (!de.is_regular_file()) continue;
    Entry e;
    e.file = de.path();
    e.path = "/" + fs::relative(de.path(), dir).generic_string();
    e.script = is_script(e.path);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });

  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < n; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < entries.size();) {
        Entry& e = entries[i];
        e.raw = read_all(e.file);
        e.raw_size = e.raw.size();
        if (!compress(e.raw, quality, e.packed)) failed = true;
        if (e.script) e.hash = script_hash(e.raw);
        e.raw.clear();
        e.raw.shrink_to_fit();
      }
    });
  for (auto& w : workers) w.join();
  if (failed) {
    std::cerr << "embedgen: compression failed\n";
    return 1;
  }

  std::ofstream bout(blob, std::ios::binary);
  std::size_t off = 0;
  for (auto& e : entries) {
    e.offset = off;
    bout.write(e.packed.data(), static_cast<std::streamsize>(e.packed.size()));
    off += e.packed.size();
  }
  bout.close();

  std::vector<std::string> ns;
  std::string fn = function;
  for (std::size_t p; (p = fn.find("::")) != std::string::npos;) {
    ns.push_back(fn.substr(0, p));
    fn = fn.substr(p + 2);
  }
  std::string sym = "embedded_";
  for (char c : function) sym += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';

  const std::string blob_abs = fs::absolute(blob).string();
  if (blob_abs.find_first_of("\"\\\n") != std::string::npos) {
    std::cerr << "embedgen: the blob path may not contain quotes, backslashes or newlines\n";
    return 1;
  }
  std::ostringstream o;
  o << "// Generated by embedgen from " << dir << "; do not edit.\n"
    << "#include \"fw/resources.hpp\"\n\n"
    << "__asm__(\".section .rodata\\n.global " << sym << "\\n.type " << sym << ", @object\\n.balign 16\\n"
    << sym << ":\\n.incbin \\\"" << blob_abs << "\\\"\\n.byte 0\\n.previous\\n\");\n"
    << "extern \"C\" const unsigned char " << sym << "[];\n\n"
    << "namespace {\nconst fw::Resource kEntries[] = {\n";
  for (const auto& e : entries)
    o << "  {" << cxx_string(e.path) << ", " << sym << " + " << e.offset << ", " << e.packed.size() << ", "
      << e.raw_size << "},\n";
  if (entries.empty()) o << "  {\"\", nullptr, 0},\n";
  o << "};\nconst std::string_view kHashes[] = {\n";
  std::size_t hashes = 0;
  for (const auto& e : entries)
    if (e.script) o << "  " << cxx_string(e.hash) << ",\n", ++hashes;
  if (hashes == 0) o << "  \"\",\n";
  o << "};\n}  // namespace\n\n";
  for (const auto& n : ns) o << "namespace " << n << " {\n";
  o << "const fw::ResourceTable& " << fn << "() {\n"
    << "  static const fw::ResourceTable table{kEntries, " << entries.size() << ", kHashes, " << hashes << "};\n"
    << "  return table;\n}\n";
  for (std::size_t i = 0; i < ns.size(); ++i) o << "}\n";
  std::ofstream cout_(cpp);
  cout_ << o.str();
  if (!cout_) {
    std::cerr << "embedgen: cannot write " << cpp << "\n";
    return 1;
  }
  std::cerr << "embedgen: " << entries.size() << " resources, " << off << " bytes compressed\n";
  return 0;
}
