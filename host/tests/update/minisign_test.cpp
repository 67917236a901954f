// Signatures made by the minisign tool at test time, checked by the updater's verifier.
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fw_testing.hpp"
#include "minisign_tool.hpp"
#include "update/minisign.hpp"

namespace {

using updatetest::read_file;
using updatetest::write_file;

// Holds contents, not file paths. The key may be the text of a whole key file or just its key
// line.
struct Signed {
  std::string data, signature, pub;
};

// Keys and signatures are made once for the suite, and each test alters its own copies. The shared
// members are static because GoogleTest creates a new fixture object for each test, and the
// directory must last until the suite ends, since sig() reads from it on each call.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fwtest::TempDir;
    const std::string d = dir_->path;
    const auto own = updatetest::make_key_pair(d, "own");
    const auto foreign = updatetest::make_key_pair(d, "foreign");
    std::string data(200000, '\0');
    // A repeatable pattern that varies from byte to byte: for i = 1, 7919 >> 3 is 989, and its low
    // eight bits are 221.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7919) >> 3);
    write_file(d + "/package", data);
    // The last flag chooses the format: false signs a hash of the data, true makes a legacy
    // signature over the data itself.
    ASSERT_TRUE(updatetest::sign(own, d + "/package", d + "/prehashed.sig", false));
    ASSERT_TRUE(updatetest::sign(own, d + "/package", d + "/legacy.sig", true));
    ASSERT_TRUE(updatetest::sign(foreign, d + "/package", d + "/foreign.sig", false));
    write_file(d + "/other", "another package");
    // Signed with our own key but for other data, so its trusted comment is genuine and only
    // belongs to a different signature.
    ASSERT_TRUE(updatetest::sign(own, d + "/other", d + "/other.sig", false, "timestamp:1\tfile:other"));
    data_ = new std::string(data);
    own_pub_ = new std::string(read_file(own.pub));
    foreign_pub_ = new std::string(read_file(foreign.pub));
  }
  static void TearDownTestSuite() {
    delete dir_;
    delete data_;
    delete own_pub_;
    delete foreign_pub_;
  }
  static std::string sig(const char* name) { return read_file(dir_->path + "/" + name); }

  static fwtest::TempDir* dir_;
  static std::string* data_;
  static std::string* own_pub_;
  static std::string* foreign_pub_;
};
fwtest::TempDir* Minisign::dir_ = nullptr;
std::string* Minisign::data_ = nullptr;
std::string* Minisign::own_pub_ = nullptr;
std::string* Minisign::foreign_pub_ = nullptr;

// Line `n` (from 0) of a signature file replaced by `text`.
std::string with_line(const std::string& file, int n, const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // The <= also visits the empty piece after a final newline: "a\nb\n" gives "a", "b" and "". That
  // piece gets no newline of its own, so the copy keeps the line ends of the original.
  for (int i = 0; start <= file.size(); ++i) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    out += i == n ? text : file.substr(start, end - start);
    if (end < file.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

// Counts from 0 and needs line n to exist: past the last newline, find gives npos, and npos + 1
// wraps to 0, the start of the file.
std::string line_of(const std::string& file, int n) {
  std::size_t start = 0;
  for (int i = 0; i < n; ++i) start = file.find('\n', start) + 1;
  return file.substr(start, file.find('\n', start) - start);
}

TEST_F(Minisign, VerifiesWhatTheKeySignedAndNothingElse) {
  struct Case {
    const char* name;
    // A function, so each case reads and alters its files only when its turn comes. The lambdas
    // hold references to the locals above and must not outlive this test.
    std::function<Signed()> make;
    bool ok;
    const char* reason;  // part of the error text when refused
  };
  const std::string data = *data_, own = *own_pub_, foreign = *foreign_pub_;
  const Case cases[] = {
      {"prehashed", [&] { return Signed{data, sig("prehashed.sig"), own}; }, true, ""},
      {"legacy", [&] { return Signed{data, sig("legacy.sig"), own}; }, true, ""},
      {"key line alone", [&] { return Signed{data, sig("prehashed.sig"), line_of(own, 1)}; }, true, ""},
      {"CRLF line ends", [&] {
         std::string s = sig("legacy.sig"), crlf;
         for (char c : s) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return Signed{data, crlf, own};
       }, true, ""},
      {"flipped data byte, prehashed", [&] {
         std::string d = data;
         d[123456] ^= 0x01;
         return Signed{d, sig("prehashed.sig"), own};
       }, false, "does not match"},
      {"flipped data byte, legacy", [&] {
         std::string d = data;
         d[0] ^= 0x80;
         return Signed{d, sig("legacy.sig"), own};
       }, false, "does not match"},
      {"one byte more", [&] { return Signed{data + "x", sig("prehashed.sig"), own}; }, false, "does not match"},
      {"foreign key", [&] { return Signed{data, sig("foreign.sig"), own}; }, false, "another key"},
      {"foreign key under our key id", [&] {
         // The id only names the key; a signature of another key must fail on its bytes.
         std::string s = sig("foreign.sig");
         auto raw = *update::decode_base64(line_of(s, 1));
         auto ours = *update::decode_base64(line_of(own, 1));
         // The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature. A public key
         // also has its id at offset 2, so the same range is copied.
         raw.replace(2, 8, ours.substr(2, 8));
         gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
         std::string line = b64;
         g_free(b64);
         return Signed{data, with_line(s, 1, line), own};
       }, false, "does not match"},
      {"edited trusted comment", [&] {
         std::string s = sig("prehashed.sig");
         return Signed{data, with_line(s, 2, line_of(s, 2) + " edited"), own};
       }, false, "trusted comment"},
      {"trusted comment of another file's signature", [&] {
         std::string s = sig("prehashed.sig"), other = sig("other.sig");
         return Signed{data, with_line(with_line(s, 2, line_of(other, 2)), 3, line_of(other, 3)), own};
       }, false, "trusted comment"},
      {"truncated signature file", [&] {
         std::string s = sig("prehashed.sig");
         return Signed{data, s.substr(0, s.size() / 2), own};
       }, false, "not a minisign signature"},
      {"truncated signature line", [&] {
         std::string s = sig("prehashed.sig");
         // 96 base64 characters decode to 72 bytes, two short of a whole signature.
         return Signed{data, with_line(s, 1, line_of(s, 1).substr(0, 96)), own};
       }, false, "74 bytes"},
      {"unknown algorithm", [&] {
         std::string s = sig("prehashed.sig");
         auto raw = *update::decode_base64(line_of(s, 1));
         // The second byte tells the two known algorithms apart ("Ed" and "ED"), so 'x' matches
         // neither.
         raw[1] = 'x';
         gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(raw.data()), raw.size());
         std::string line = b64;
         g_free(b64);
         return Signed{data, with_line(s, 1, line), own};
       }, false, "algorithm"},
      {"empty signature", [&] { return Signed{data, "", own}; }, false, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Signed s = c.make();
    std::string error;
    auto key = update::parse_public_key(s.pub, &error);
    // The key has to parse in every case, so a refusal comes from the signature check and not from
    // the key.
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(update::verify_signature(s.data, s.signature, *key, &error), c.ok) << error;
    if (!c.ok) {
      // Checks the cause as well, since a case refused for some other reason would not test what
      // its name says.
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
  }
}

TEST_F(Minisign, RefusesMalformedPublicKeys) {
  const std::string own = *own_pub_;
  const std::string line = line_of(own, 1);
  // A key is 42 bytes, or 56 base64 characters, so dropping four characters loses three bytes.
  // Dropping the first and adding "A" keeps the length right but shifts the bits by six, so the
  // length alone cannot refuse it.
  const std::string bad[] = {
      "",
      "untrusted comment: only a comment",
      line.substr(0, line.size() - 4),                    // too short
      "untrusted comment: x\n" + line + "\n" + line,      // a third line
      "untrusted comment: x\n" + line.substr(1) + "A",    // not the key's bytes (not "Ed")
      "untrusted comment: x\n" + line + " ",              // stray text
  };
  for (const auto& text : bad) {
    std::string error;
    EXPECT_FALSE(update::parse_public_key(text, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
