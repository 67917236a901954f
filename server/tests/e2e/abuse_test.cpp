// The real binary against what a hostile client, or a full disk, does to it:
// the trader keeps being served and is told plainly what could not be done.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "server_client.hpp"
#include "server_process.hpp"

namespace http = boost::beast::http;
using ts::json;
using testsupport::call;
using testsupport::login;
using testsupport::WsClient;
using namespace std::chrono_literals;

static std::string g_binary;

namespace {

json credentials(const std::string& login, const std::string& password) {
  return {{"login", login}, {"password", password}, {"meta", {{"application", "trader"}}}};
}

// A connection from 127.0.0.1 that sends the start of a request and no more; -1 if none.
int half_sent_request(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  static const char start[] = "POST /app/orders HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"sym";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, start, sizeof start - 1, MSG_NOSIGNAL) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the server has closed a connection of ours.
bool closed_by_server(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A small file system of the test's own: a tmpfs in a mount namespace of
// this process, so nothing of it outlives the test. As root that takes only
// a namespace of mounts; otherwise a user namespace, where the kernel allows
// one, gives the right to mount.
class SmallDisk {
 public:
  // False, with the reason, when this machine lets the test make none.
  bool make(std::size_t bytes, std::string& why) {
    char tmpl[] = "/tmp/server-small-disk-XXXXXX";
    if (!mkdtemp(tmpl)) {
      why = std::string("no temporary folder: ") + std::strerror(errno);
      return false;
    }
    dir_ = tmpl;
    std::string tried;
    if (unshare(CLONE_NEWNS) != 0) {
      tried = std::string("a mount namespace: ") + std::strerror(errno);
      const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
      if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        why = tried + "; a user namespace: " + std::strerror(errno);
        return false;
      }
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    // Mounts made here stay here.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = tried + std::string("; private mounts: ") + std::strerror(errno);
      return false;
    }
    const std::string opts = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
      why = tried + std::string("; a tmpfs: ") + std::strerror(errno);
      return false;
    }
    mounted_ = true;
    return true;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    if (!dir_.empty()) rmdir(dir_.c_str());
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Takes every byte left; false when the file system did not fill.
  bool fill() {
    int fd = ::open(path("filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(1 << 16, 'x');
    for (std::size_t chunk = block.size(); chunk > 0; chunk /= 2)
      while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
      }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
  }
  void make_room() { std::filesystem::remove(path("filler")); }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace

// About twenty guesses a second at one login from one address, while its
// owner signs in from another now and then.
TEST(Abuse, GuessingAPasswordNeverKeepsItsOwnerOut) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  std::atomic<bool> done{false};
  int guesses = 0, held = 0;
  testsupport::Answer last_held;
  std::thread guesser([&] {
    while (!done) {
      auto a = call(srv.port(), http::verb::post, "/app/auth/login", credentials("10001", "guess"), {}, "127.0.0.1");
      ++guesses;
      if (a.status == 429) {
        ++held;
        last_held = a;
      }
      std::this_thread::sleep_for(50ms);
    }
  });
  std::vector<int> owner;
  for (int i = 0; i < 12; ++i) {
    std::this_thread::sleep_for(500ms);
    owner.push_back(call(srv.port(), http::verb::post, "/app/auth/login", credentials("10001", "demo123"), {},
                         "127.0.0.2").status);
  }
  done = true;
  guesser.join();
  EXPECT_EQ(owner, std::vector<int>(12, 200));
  ASSERT_GT(held, 0) << guesses << " guesses and none held";
  EXPECT_NE(last_held.body["message"].get<std::string>().find("try again in"), std::string::npos) << last_held.body.dump();
  const std::string wait = last_held.headers["retry-after"];
  ASSERT_FALSE(wait.empty());
  EXPECT_GT(std::stoi(wait), 0);
  EXPECT_EQ(srv.stop(), 0);
}

// Thousands of half-sent requests from the trader's own address, kept up
// as the server closes them, while the trader goes on working.
TEST(Abuse, HalfSentRequestsNeverStarveTheTrader) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  getrlimit(RLIMIT_NOFILE, &lim);
  const std::size_t flood = std::min<std::size_t>(5500, lim.rlim_cur > 400 ? lim.rlim_cur - 200 : 0);
  if (flood < 2000) GTEST_SKIP() << "only " << lim.rlim_cur << " descriptors for the test";

  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  const std::string token = login(srv.port(), "10001");
  WsClient push;
  ASSERT_TRUE(push.open(srv.port(), token));

  std::vector<int> held;
  for (std::size_t i = 0; i < flood; ++i) held.push_back(half_sent_request(srv.port()));
  std::atomic<bool> done{false};
  std::atomic<std::size_t> reopened{0};
  std::thread keeper([&] {
    while (!done) {
      for (int& fd : held) {
        if (fd >= 0 && !closed_by_server(fd)) continue;
        if (fd >= 0) ::close(fd);
        fd = half_sent_request(srv.port());
        ++reopened;
        if (done) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  });

  int served = 0;
  std::vector<std::string> refused;
  for (int i = 0; i < 150; ++i) {
    try {
      auto a = call(srv.port(), http::verb::get, "/app/auth/me", nullptr, token);
      if (a.status == 200) ++served;
      else refused.push_back(std::to_string(a.status));
    } catch (const std::exception& e) {
      refused.push_back(e.what());
    }
    std::this_thread::sleep_for(20ms);
  }
  done = true;
  keeper.join();
  for (int fd : held)
    if (fd >= 0) ::close(fd);
  EXPECT_EQ(served, 150) << refused.size() << " refused, the first: " << (refused.empty() ? "" : refused.front());
  EXPECT_GT(reopened.load(), 0u) << "the flood never reached a cap";
  push.send({{"op", "ping"}, {"id", "after"}});
  EXPECT_FALSE(push.until([](const json& f) { return f.value("id", "") == "after"; }).is_null());
  EXPECT_EQ(srv.stop(), 0);
}

// Once its token expires a push socket goes too, as on a sign-out.
TEST(Abuse, APushSocketEndsWithItsToken) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--session-lifetime", "3"})));
  const std::string token = login(srv.port(), "10001");
  WsClient c;
  ASSERT_TRUE(c.open(srv.port(), token));
  c.send({{"op", "sub"}, {"topics", {"tick:EURUSD"}}});
  auto is_tick = [](const json& f) { return f.value("op", "") == "push" && f.value("topic", "") == "tick:EURUSD"; };
  ASSERT_FALSE(c.until(is_tick).is_null()) << "no tick while the token lived";

  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (call(srv.port(), http::verb::get, "/app/auth/me", nullptr, token).status == 200) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the token never expired";
    std::this_thread::sleep_for(100ms);
  }
  // Frames already on their way may still come; then the socket closes.
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    boost::beast::flat_buffer buf;
    boost::beast::get_lowest_layer(c.ws).expires_after(5s);
    boost::beast::error_code ec;
    c.ws.read(buf, ec);
    closed = ec == boost::beast::websocket::error::closed;
    if (ec && !closed) break;
  }
  EXPECT_TRUE(closed) << "pushes went on after the token expired";
  EXPECT_EQ(srv.stop(), 0);
}

// A full disk refuses every change with a clear 503 and lets reads go on;
// a sign-out holds all the same, and is saved once there is room.
TEST(Abuse, AFullDiskAnswers503AndASignOutStillHolds) {
  SmallDisk disk;
  std::string why;
  if (!disk.make(16 << 20, why)) GTEST_SKIP() << "no small file system can be made here: " << why;
  const auto args = testsupport::with_test_control({"--db", disk.path("server.db")});
  auto srv = std::make_unique<testsupport::ServerProcess>();
  ASSERT_TRUE(srv->start(g_binary, args));
  const std::string leaving = login(srv->port(), "10001"), staying = login(srv->port(), "10001");
  ASSERT_TRUE(disk.fill());

  const json demo = {{"first_name", "Dora"}, {"last_name", "Demo"}, {"master_password", "secret1"},
                     {"investor_password", "secret2"}, {"group_id", 1}};
  const json chart = {{"name", "Mine"}, {"symbol", "EURUSD"}, {"timeframe", "1h"}, {"template_data", {{"version", 1}}}};
  struct Case {
    const char* what;
    std::string target;
    json body;
    std::string token;
    const char* says;
  } cases[] = {
      {"a sign-in", "/app/auth/login", credentials("10002", "demo123"), {}, "nothing was changed"},
      {"a chart template", "/app/charts/templates", chart, staying, "nothing was changed"},
      {"a favourite", "/app/md/symbols/accounts/1/favorites/toggle", {{"symbolId", 5}}, staying, "nothing was changed"},
      {"a question to the assistant", "/app/ai/chat/stream", {{"message", "hola EURUSD"}}, staying, "nothing was changed"},
      {"a demo account", "/app/accounts?demo=true", demo, {}, "nothing was changed"},
      {"a sign-out", "/app/auth/logout", nullptr, leaving, "Signed out, but"},
  };
  for (const auto& c : cases) {
    auto a = call(srv->port(), http::verb::post, c.target, c.body, c.token);
    EXPECT_EQ(a.status, 503) << c.what << " " << a.body.dump();
    const std::string message = a.body.value("message", "");
    EXPECT_NE(message.find("disk is full"), std::string::npos) << c.what << " " << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << c.what << " " << message;
  }
  EXPECT_EQ(call(srv->port(), http::verb::get, "/app/auth/me", nullptr, leaving).status, 401);
  EXPECT_EQ(call(srv->port(), http::verb::get, "/app/auth/me", nullptr, staying).status, 200);
  EXPECT_EQ(call(srv->port(), http::verb::get, "/app/charts/templates", nullptr, staying).data().size(), 0u);

  // With room again the sign-out is saved: a restart does not bring the token back.
  disk.make_room();
  EXPECT_EQ(srv->stop(), 0);
  srv = std::make_unique<testsupport::ServerProcess>();
  ASSERT_TRUE(srv->start(g_binary, args));
  EXPECT_EQ(call(srv->port(), http::verb::get, "/app/auth/me", nullptr, leaving).status, 401);
  EXPECT_EQ(call(srv->port(), http::verb::get, "/app/auth/me", nullptr, staying).status, 200);
  EXPECT_EQ(call(srv->port(), http::verb::post, "/app/charts/templates", chart, staying).status, 201);
  EXPECT_EQ(srv->stop(), 0);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: server-abuse-e2e <path to trading-server>\n");
    return 2;
  }
  g_binary = argv[1];
  return RUN_ALL_TESTS();
}
