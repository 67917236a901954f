// The push socket's framing over a real socket: a server of the whole app in
// this process, a client that writes and reads frames byte by byte.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/ws_protocol.hpp"
#include "net/server.hpp"
#include "test_app.hpp"

using ts::json;

namespace {

struct LiveServer {
  TestApp app;
  ts::net::HttpServer server;
  unsigned short port = 0;
  std::thread thread;

  explicit LiveServer(std::chrono::milliseconds idle = std::chrono::milliseconds(300'000))
      : server(options(idle), app.ctx().router, app.ctx().hub, ts::api::ws_hooks(app.ctx())) {
    port = server.listen();
    thread = std::thread([this] { server.run(false); });
  }
  ~LiveServer() {
    server.stop();
    thread.join();
  }
  static ts::net::ServerOptions options(std::chrono::milliseconds idle) {
    ts::net::ServerOptions o;
    o.threads = 2;
    o.ws_path = ts::api::kWsPath;
    o.ws_idle_timeout = idle;
    return o;
  }
};

struct Frame {
  bool fin = true;
  int opcode = -1;  // -1: the connection ended
  std::string payload;
  int close_code() const {
    return payload.size() >= 2 ? (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1])
                               : 0;
  }
};

// Builds a client frame; `mask` false leaves it unmasked, as no client may.
std::string frame(int opcode, const std::string& payload, bool fin = true, bool mask = true, int rsv = 0) {
  std::string f;
  f += static_cast<char>((fin ? 0x80 : 0) | rsv | opcode);
  const char m = mask ? '\x80' : 0;
  const auto n = payload.size();
  if (n < 126) {
    f += static_cast<char>(m | n);
  } else if (n <= 0xffff) {
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(m | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((static_cast<std::uint64_t>(n) >> (8 * i)) & 0xff);
  }
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  if (mask) f.append(reinterpret_cast<const char*>(key), 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(mask ? payload[i] ^ key[i % 4] : payload[i]);
  return f;
}

std::string close_body(int code, const std::string& reason = {}) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

class RawClient {
 public:
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Sends the upgrade request (and `extra` bytes in the same write); returns the answer's head.
  std::string upgrade(unsigned short port, const std::string& token, const std::string& version = "13",
                      const std::string& extra = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    send("GET /app/ws?token=" + token +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: " + version + "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n" + extra);
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos) {
      char c;
      if (::recv(fd_, &c, 1, 0) != 1) break;
      head += c;
    }
    return head;
  }

  void send(const std::string& bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
      auto n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close while a refused frame is still going out
      off += static_cast<std::size_t>(n);
    }
  }

  // The next server frame; server frames must be unmasked.
  Frame next() {
    Frame f;
    unsigned char h[2];
    if (!read(h, 2)) return f;
    EXPECT_EQ(h[1] & 0x80, 0) << "a server frame was masked";
    EXPECT_EQ(h[0] & 0x70, 0) << "reserved bits set";
    std::uint64_t n = h[1] & 0x7f;
    if (n >= 126) {
      unsigned char ext[8];
      const int k = n == 126 ? 2 : 8;
      if (!read(ext, k)) return f;
      n = 0;
      for (int i = 0; i < k; ++i) n = (n << 8) | ext[i];
    }
    std::string payload(n, '\0');
    if (n && !read(payload.data(), n)) return f;
    f.fin = (h[0] & 0x80) != 0;
    f.opcode = h[0] & 0x0f;
    f.payload = std::move(payload);
    return f;
  }

  // The next text frame that is not an unprompted push.
  json answer() {
    for (;;) {
      Frame f = next();
      if (f.opcode != 1) return json{{"not text", f.opcode}};
      json j = json::parse(f.payload, nullptr, false);
      if (j.value("op", "") != "push") return j;
    }
  }

  // True when the server ends the connection (after its close frame, if any).
  bool ended() {
    char c;
    for (;;) {
      auto n = ::recv(fd_, &c, 1, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;  // timed out
    }
  }

 private:
  bool read(void* p, std::size_t n) {
    auto* b = static_cast<char*>(p);
    while (n) {
      auto got = ::recv(fd_, b, n, 0);
      if (got <= 0) return false;
      b += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  int fd_ = -1;
};

std::string ping_of_size(std::size_t size, const std::string& id) {
  std::string s = json{{"op", "ping"}, {"id", id}}.dump();
  s.resize(size, ' ');  // trailing white space is still the same JSON
  return s;
}

class WsFraming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    live_ = new LiveServer();
    token_ = live_->app.login("10001");
  }
  static void TearDownTestSuite() {
    delete live_;
    live_ = nullptr;
  }
  static LiveServer* live_;
  static std::string token_;
};
LiveServer* WsFraming::live_ = nullptr;
std::string WsFraming::token_;

}  // namespace

TEST_F(WsFraming, UpgradeAnswersTheKeyAndRefusesOtherVersions) {
  {
    // A frame right behind the request, in the same packet, is read too.
    RawClient c;
    std::string head = c.upgrade(live_->port, token_, "13", frame(1, ping_of_size(30, "early")));
    EXPECT_EQ(head.rfind("HTTP/1.1 101", 0), 0u) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos) << head;
    EXPECT_EQ(head.find("Sec-WebSocket-Extensions"), std::string::npos) << "no extension is offered";
    EXPECT_EQ(c.answer()["id"], "early");
  }
  {
    RawClient c;
    std::string head = c.upgrade(live_->port, token_, "8");
    EXPECT_EQ(head.rfind("HTTP/1.1 426", 0), 0u) << head;
    EXPECT_NE(head.find("Sec-WebSocket-Version: 13"), std::string::npos) << head;
  }
}

// Each row on a connection of its own: what the client sends, then either the
// answers it gets or the close code the server ends with.
TEST_F(WsFraming, ClientFramesAreReadOrRefusedWithTheRightCloseCode) {
  const std::string big(40000, ' ');
  struct Row {
    const char* what;
    std::string bytes;
    std::vector<std::string> answers;  // "pong:<id>", "control-pong:<payload>", "error"
    int close = 0;                     // the server's close code when it ends the connection; -1: any
  };
  const std::vector<Row> rows = {
      {"empty text message", frame(1, ""), {"error"}},
      {"125 bytes", frame(1, ping_of_size(125, "125")), {"pong:125"}},
      {"126 bytes", frame(1, ping_of_size(126, "126")), {"pong:126"}},
      {"65535 bytes", frame(1, ping_of_size(65535, "65535")), {"pong:65535"}},
      {"65536 bytes, the limit", frame(1, ping_of_size(65536, "65536")), {"pong:65536"}},
      {"fragmented, a ping between the parts",
       frame(1, R"({"op":"pi)", false) + frame(9, "mid") + frame(0, R"(ng","id)", false) + frame(0, R"(":"frag"})"),
       {"control-pong:mid", "pong:frag"}},
      {"binary message", frame(2, ping_of_size(30, "bin")), {"error"}},
      {"65537 bytes", frame(1, ping_of_size(65537, "x")), {}, 1009},
      {"over the limit across fragments", frame(1, big, false) + frame(0, big), {}, 1009},
      {"unmasked", frame(1, ping_of_size(30, "x"), true, false), {}, 1002},
      {"reserved bit", frame(1, ping_of_size(30, "x"), true, true, 0x40), {}, 1002},
      {"unknown opcode", frame(3, "x"), {}, 1002},
      {"continuation without a start", frame(0, ping_of_size(30, "x")), {}, 1002},
      {"new message inside a fragmented one", frame(1, "{", false) + frame(1, "}"), {}, 1002},
      {"fragmented ping", frame(9, "x", false), {}, 1002},
      {"ping over 125 bytes", frame(9, std::string(126, 'x')), {}, 1002},
      {"length not in its shortest form", std::string("\x81\xfe\x00\x05\0\0\0\0hello", 13), {}, 1002},
      {"text that is not UTF-8", frame(1, "{\"op\":\"\xc3\x28\"}"), {}, 1007},
      {"close with a code", frame(8, close_body(1001, "bye")), {}, 1001},
      {"close without a code", frame(8, ""), {}, -1},
      {"close with a reserved code", frame(8, close_body(1005)), {}, 1002},
      {"close with a one-byte body", frame(8, "x"), {}, 1002},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RawClient c;
    ASSERT_EQ(c.upgrade(live_->port, token_).rfind("HTTP/1.1 101", 0), 0u);
    c.send(row.bytes);
    for (const auto& want : row.answers) {
      if (want.rfind("control-pong:", 0) == 0) {
        Frame f = c.next();
        EXPECT_EQ(f.opcode, 10);
        EXPECT_EQ(f.payload, want.substr(13));
      } else if (want == "error") {
        EXPECT_EQ(c.answer().value("op", ""), "error");
      } else {
        EXPECT_EQ(c.answer().value("id", ""), want.substr(5));
      }
    }
    if (row.close) {
      Frame f = c.next();
      EXPECT_EQ(f.opcode, 8);
      if (row.close > 0) {
        EXPECT_EQ(f.close_code(), row.close);
      }
      EXPECT_TRUE(c.ended()) << "the server did not close the connection after the close frame";
    } else {
      // Still open: one more round trip.
      c.send(frame(1, ping_of_size(40, "after")));
      EXPECT_EQ(c.answer().value("id", ""), "after");
    }
  }
}

TEST_F(WsFraming, AnswersToManyFramesInOneWriteArriveWholeAndInOrder) {
  RawClient c;
  ASSERT_EQ(c.upgrade(live_->port, token_).rfind("HTTP/1.1 101", 0), 0u);
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += frame(1, ping_of_size(60 + i % 200, std::to_string(i)));
  c.send(burst);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(c.answer().value("id", ""), std::to_string(i));
}

TEST_F(WsFraming, LogoutClosesWithAHandshake) {
  const std::string token = live_->app.login("10001");
  RawClient c;
  ASSERT_EQ(c.upgrade(live_->port, token).rfind("HTTP/1.1 101", 0), 0u);
  c.send(frame(1, ping_of_size(30, "open")));
  ASSERT_EQ(c.answer().value("id", ""), "open");
  ASSERT_EQ(live_->app.post("/app/auth/logout", nullptr, token).status, 200);
  Frame f = c.next();
  EXPECT_EQ(f.opcode, 8);
  EXPECT_EQ(f.close_code(), 1000);
  // Frames after the server's close are not answered; the peer's close ends it.
  c.send(frame(1, ping_of_size(30, "late")) + frame(8, close_body(1000)));
  EXPECT_TRUE(c.ended());
}

TEST(WsKeepAlive, ASilentClientIsPingedThenDropped) {
  LiveServer live(std::chrono::milliseconds(2000));
  const std::string token = live.app.login("10001");
  RawClient c;
  ASSERT_EQ(c.upgrade(live.port, token).rfind("HTTP/1.1 101", 0), 0u);
  Frame ping = c.next();
  ASSERT_EQ(ping.opcode, 9);
  // A pong counts as life: the next thing is another ping, not the end.
  c.send(frame(10, ping.payload));
  EXPECT_EQ(c.next().opcode, 9);
  EXPECT_TRUE(c.ended());
}

// A store that fails while an upgrade checks its token answers that request
// and leaves the server up for the next one.
TEST(WsUpgrade, AFailingTokenCheckAnswers503AndTheServerStaysUp) {
  LiveServer live;
  const std::string token = live.app.login("10001");
  live.app.ctx().db->exec("ALTER TABLE sessions RENAME TO sessions_away");
  {
    RawClient c;
    std::string head = c.upgrade(live.port, token);
    EXPECT_EQ(head.rfind("HTTP/1.1 503", 0), 0u) << head;
  }
  live.app.ctx().db->exec("ALTER TABLE sessions_away RENAME TO sessions");
  RawClient c;
  EXPECT_EQ(c.upgrade(live.port, token).rfind("HTTP/1.1 101", 0), 0u);
}
