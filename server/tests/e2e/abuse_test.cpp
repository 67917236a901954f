// The real binary under a hostile client's load: whatever one client does,
// the others keep being served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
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

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: server-abuse-e2e <path to trading-server>\n");
    return 2;
  }
  g_binary = argv[1];
  return RUN_ALL_TESTS();
}
