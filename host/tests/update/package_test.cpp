// Unpacking update packages made by tar, replacing an executable and starting it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fw_testing.hpp"
#include "minisign_tool.hpp"
#include "update/package.hpp"

namespace {

namespace fs = std::filesystem;
using updatetest::read_file;
using updatetest::write_file;

// std::system hands back the shell's wait status, so 0 means the whole command exited with 0.
// Joining steps with && makes a failed cd count as a failure too.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST(UpdatePackage, ExtractsTheNamedFileFromTheTopOfTheArchive) {
  fwtest::TempDir dir;
  const std::string d = dir.path;
  fs::create_directories(d + "/in/sub");
  // Longer than one 512-byte tar block and no multiple of it: 136 blocks hold 69632 bytes, the
  // last 368 sit in a block padded with 144 zeros. Extraction that ignored the size in the header
  // would return the padding as well.
  const std::string program(70000, 'p');
  write_file(d + "/in/divudud-erodaz", program);
  // Same base name with other contents, so a match on the base name alone would show up as
  // "nested" or as a hit in the "only nested" case.
  write_file(d + "/in/sub/divudud-erodaz", "nested");
  write_file(d + "/in/README", "readme");
  write_file(d + "/in/" + std::string(120, 'n'), "long name");  // needs a long-name header

  struct Case {
    const char* name;
    std::string make;  // shell command that writes ../pkg in the archive folder
    bool found;
  };
  const Case cases[] = {
      {"gnu tar", "tar -czf ../pkg --format=gnu " + std::string(120, 'n') + " README divudud-erodaz sub", true},
      {"pax", "tar -czf ../pkg --format=pax " + std::string(120, 'n') + " divudud-erodaz", true},
      {"./ prefix", "tar -czf ../pkg ./README ./divudud-erodaz", true},
      {"only nested", "tar -czf ../pkg sub README", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(run("cd '" + d + "/in' && " + c.make), 0);
    std::string error;
    auto got = update::extract_from_tar_gz(read_file(d + "/pkg"), "divudud-erodaz", &error);
    // ASSERT, because a wrong outcome must end the test before *got is read from an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.found) << error;
    if (c.found) {
      EXPECT_EQ(*got, program);
    } else {
      EXPECT_NE(error.find("holds no file"), std::string::npos) << error;
    }
  }

  ASSERT_EQ(run("cd '" + d + "/in' && tar -czf ../pkg divudud-erodaz"), 0);
  const std::string good = read_file(d + "/pkg");
  ASSERT_EQ(run("cd '" + d + "/in' && tar -cf ../plain.tar divudud-erodaz"), 0);
  // The length stays the same and one byte in the middle changes, which sets this input apart from
  // the one cut short.
  std::string damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;
  const std::pair<const char*, std::string> broken[] = {
      {"not gzip", read_file(d + "/plain.tar")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"damaged", damaged},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : broken) {
    // Declared inside the loop, so a message left by the previous input cannot satisfy the check
    // for this one.
    std::string error;
    EXPECT_FALSE(update::extract_from_tar_gz(bytes, "divudud-erodaz", &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
}

TEST(UpdatePackage, ReplacesTheExecutableAndKeepsTheOldOneAside) {
  fwtest::TempDir dir;
  const std::string exe = dir.path + "/divudud-erodaz";
  write_file(exe, "old program");
  chmod(exe.c_str(), 0750);
  std::string error;
  ASSERT_TRUE(update::replace_executable(exe, "new program", &error)) << error;
  EXPECT_EQ(read_file(exe), "new program");
  EXPECT_EQ(read_file(update::backup_path(exe)), "old program");
  struct stat st {};
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. The
  // new file has to take over the 0750 set on the old one.
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);

  update::discard_backup(exe);
  EXPECT_FALSE(fs::exists(update::backup_path(exe)));

  // With no executable to replace, the call must fail without creating one; the count of 1 below
  // is the program from the first part, so no temporary file stays behind either.
  EXPECT_FALSE(update::replace_executable(dir.path + "/missing", "x", &error));
  EXPECT_FALSE(fs::exists(dir.path + "/missing"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// The child runs exec_installed; its exit status tells which program ran.
int exec_in_child(const std::string& exe) {
  pid_t pid = fork();
  if (pid == 0) {
    // These arguments make a copy of the shell exit with 7, so that status proves the shell ran.
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("exit 7"), nullptr};
    update::exec_installed(exe, argv, environ);
    // Reached only when exec_installed returned. _exit skips the exit handlers and buffered output
    // the child inherited from the test process, and 99 cannot be confused with the shell's 7.
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpdatePackage, StartsTheNewExecutableOrFallsBackToTheOldOne) {
  fwtest::TempDir dir;
  const std::string exe = dir.path + "/program";
  // The bytes of a real program whose exit status the arguments decide, usable as the new
  // executable or as the old one.
  const std::string shell = read_file("/bin/sh");

  // A new executable that starts: it runs, the old one stays until the new one drops it.
  write_file(update::backup_path(exe), "old");
  write_file(exe, shell);
  chmod(exe.c_str(), 0755);
  EXPECT_EQ(exec_in_child(exe), 7);
  EXPECT_TRUE(fs::exists(update::backup_path(exe)));

  // A new executable that the system cannot run: the old one is put back and runs.
  write_file(exe, "not a program");
  write_file(update::backup_path(exe), shell);
  // Both files get execute permission, so it is the contents that stop the new one: execve refuses
  // a file with neither a known binary header nor a #! line.
  chmod(exe.c_str(), 0755);
  chmod(update::backup_path(exe).c_str(), 0755);
  EXPECT_EQ(exec_in_child(exe), 7);
  EXPECT_EQ(read_file(exe), shell);
  EXPECT_FALSE(fs::exists(update::backup_path(exe)));

  // Neither runs: the call returns.
  write_file(exe, "not a program");
  // The step above left no backup, so there is nothing to fall back to and the child gets as far
  // as its _exit.
  EXPECT_EQ(exec_in_child(exe), 99);
}

}  // namespace
