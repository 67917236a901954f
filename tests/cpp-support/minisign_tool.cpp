/*
 * Runs the minisign program found on PATH as a child process and builds key making and signing on
 * it, with small file and base64 helpers beside it. make_key_pair and sign put together argument
 * lists for minisign(), which blocks until the child has exited. A failed run comes back as false,
 * except that make_key_pair turns it into an exception, as the file helpers do with theirs.
 */
#include "minisign_tool.hpp"

#include <glib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace updatetest {

bool minisign(const std::vector<std::string>& args, std::string* output) {
  std::vector<char*> argv{const_cast<char*>("minisign")};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // The first half is false when the child could not be started, the second when it ended with a
  // non-zero status or a signal. The second fills no error, so after a failed run the text below
  // is the tool's own output.
  bool ok = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status,
                         &error) &&
            g_spawn_check_wait_status(status, nullptr);
  if (output) *output = error ? error->message : std::string(out ? out : "") + (err ? err : "");
  if (error) g_error_free(error);
  g_free(out);
  g_free(err);
  return ok;
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string base64(const std::string& bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out = b;
  g_free(b);
  return out;
}

KeyPair make_key_pair(const std::string& dir, const std::string& name) {
  KeyPair k{dir + "/" + name + ".pub", dir + "/" + name + ".key"};
  std::string out;
  // -W makes the key without a password, so nothing has to be typed on the closed stdin, and -f
  // replaces an earlier pair of the same name.
  if (!minisign({"-G", "-W", "-f", "-p", k.pub, "-s", k.sec}, &out))
    throw std::runtime_error("minisign -G failed (is the minisign package installed?): " + out);
  return k;
}

bool sign(const KeyPair& key, const std::string& file, const std::string& sig, bool legacy,
          const std::string& trusted_comment) {
  std::vector<std::string> args{"-S", "-s", key.sec, "-m", file, "-x", sig, "-t", trusted_comment};
  if (legacy) args.insert(args.begin() + 1, "-l");
  return minisign(args);
}

}  // namespace updatetest
