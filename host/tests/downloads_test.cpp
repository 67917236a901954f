/*
 * Turns names offered by a page into paths in the download folder and checks that the folder is
 * created on demand. The caller's callback decides which paths are taken, so the naming test needs
 * no real files.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <glib.h>

#include "fw_testing.hpp"
#include "platform/downloads.hpp"

namespace {

struct NameCase {
  const char* offered;
  std::set<std::string> taken;
  std::string file;
};

TEST(Downloads, APageOffersANameAndGetsAFreeOneOfItsOwnInTheFolder) {
  const std::string long_stem(300, 'x');
  // Numbering starts at 2 and goes before the extension: with report.csv and "report (2).csv"
  // taken, the result is "report (3).csv".
  const NameCase cases[] = {
      {"report.csv", {}, "report.csv"},
      {"report.csv", {"report.csv", "report (2).csv"}, "report (3).csv"},
      {"README", {"README"}, "README (2)"},
      {"../../etc/passwd", {}, "passwd"},
      {"..\\..\\evil.bat", {}, "evil.bat"},
      {".bashrc", {}, "bashrc"},
      {"...", {}, "download"},
      {"", {}, "download"},
      {"a\nb\x01.csv", {}, "ab.csv"},
      {"trailing. ", {}, "trailing"},
  };
  for (const auto& c : cases) {
    const std::string path = platform::unique_file_path("/dl", c.offered, [&](const std::string& p) {
      // Drops the four characters of "/dl/" to get the bare name.
      return c.taken.count(p.substr(4)) > 0;
    });
    EXPECT_EQ(path, "/dl/" + c.file) << c.offered;
  }
  const std::string cut = platform::unique_file_path("/dl", long_stem + ".csv", [](const std::string&) { return false; });
  // The stem of 300 characters is cut to 200 and the extension is kept whole.
  EXPECT_EQ(cut, "/dl/" + std::string(200, 'x') + ".csv");
}

TEST(Downloads, TheFolderIsMadeWhenMissing) {
  fwtest::TempDir dir;
  // Two levels are missing, so the parent has to be made as well.
  const std::string folder = dir.path + "/a/Downloads";
  platform::set_download_folder(folder);
  EXPECT_EQ(platform::download_folder(), folder);
  EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
  platform::set_download_folder("");
}

}  // namespace
