// Starts the real trading-server binary and talks to it like the terminal does.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_client.hpp"
#include "server_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ts::json;
using testsupport::call;
using testsupport::login;
using testsupport::WsClient;

// Drives the trading-server binary over HTTP, WebSocket and TLS and checks what comes back. main
// stores the binary's path here before the tests run, and each test starts a ServerProcess of its
// own from it, so this path is all the tests share. A typical test logs in for a token, opens a
// socket or sends calls with it, and reads frames until a predicate matches, because ticks and
// other pushes may arrive in between. Each ends by expecting 0 from stop(), so a server that died
// on the way fails the test even if its answers looked right.
static std::string g_binary;

namespace {

// Status of a WebSocket upgrade request, read as plain HTTP.
int upgrade_status(unsigned short port, const std::string& token) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // The token goes into the query string unescaped, so callers pass only text that is valid there;
  // an empty one yields "/app/ws?token=". The 11 means HTTP/1.1, which an upgrade needs.
  http::request<http::empty_body> req(http::verb::get, "/app/ws?token=" + token, 11);
  req.set(http::field::host, "127.0.0.1");
  // The handshake fields are all present, so a refusal is about the token and not about a
  // malformed upgrade.
  req.set(http::field::connection, "Upgrade");
  req.set(http::field::upgrade, "websocket");
  req.set(http::field::sec_websocket_version, "13");
  req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return static_cast<int>(res.result_int());
}

}  // namespace

// One socket is kept through the whole session, so each step also shows that the step before it
// left the connection usable.
TEST(ServerEndToEnd, LoginSubscribePushPingAndScoping) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  std::string token = login(srv.port(), "10001");

  EXPECT_EQ(upgrade_status(srv.port(), "not-a-token"), 401);
  EXPECT_EQ(upgrade_status(srv.port(), ""), 401);

  WsClient c;
  ASSERT_TRUE(c.open(srv.port(), token));
  c.send({{"op", "sub"}, {"topics", {"tick:EURUSD"}}});
  c.send({{"op", "sub"}, {"topics", {"tick:EURUSD"}}});  // idempotent

  int ticks = 0;
  // The counter stands last in the && chain, so acks and other topics do not raise it; the third
  // matching push is the one returned. Null means no such frame came.
  json tick = c.until([&](const json& f) { return f.value("op", "") == "push" && f.value("topic", "") == "tick:EURUSD" && ++ticks >= 3; });
  ASSERT_FALSE(tick.is_null()) << "no tick pushes";
  EXPECT_GT(tick["data"]["bid"].get<double>(), 0);
  EXPECT_GE(tick["data"]["ask"].get<double>(), tick["data"]["bid"].get<double>());

  c.send({{"op", "ping"}, {"id", "ping-42"}});
  json pong = c.until([](const json& f) { return f.value("op", "") == "pong"; });
  ASSERT_FALSE(pong.is_null());
  EXPECT_EQ(pong["id"], "ping-42");

  // Another user's topic is refused; the own one is accepted.
  c.send({{"op", "sub"}, {"topics", {"notification:2", "notification:1"}}});
  // One frame asks for both topics and each is judged by itself: the error names only the refused
  // one, and the notification that arrives further down proves the other was accepted.
  json refused = c.until([](const json& f) { return f.value("op", "") == "error"; });
  ASSERT_FALSE(refused.is_null());
  EXPECT_EQ(refused["topic"], "notification:2");

  // A notification to user 2 never reaches user 1; one to user 1 does.
  call(srv.port(), http::verb::post, "/test-control/notify", {{"userId", 2}, {"body", "for bruno"}});
  call(srv.port(), http::verb::post, "/test-control/notify", {{"userId", 1}, {"title", "Hi"}, {"body", "for ana"}});
  // The order of the two posts matters. User 2's note is sent first and the predicate takes any
  // notification topic, so a leaked one would be picked up here and fail the topic check below.
  json note = c.until([](const json& f) { return f.value("topic", "").rfind("notification:", 0) == 0; });
  ASSERT_FALSE(note.is_null());
  EXPECT_EQ(note["topic"], "notification:1");
  EXPECT_EQ(note["data"]["body"], "for ana");

  // An injected tick arrives with its prices.
  call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.2}, {"ask", 1.2001}});
  // Ordinary ticks keep arriving on this topic, so the injected one is told apart by its bid. The
  // topic is tested first because a const json must not be indexed by a key it lacks, and other
  // frames may carry no data.
  json injected = c.until([](const json& f) { return f.value("topic", "") == "tick:EURUSD" && f["data"]["bid"] == 1.2; });
  EXPECT_FALSE(injected.is_null());

  // Malformed frames get an error frame, the connection stays usable.
  c.ws.write(asio::buffer(std::string("{not json")));
  EXPECT_FALSE(c.until([](const json& f) { return f.value("op", "") == "error"; }).is_null());
  c.send({{"op", "ping"}, {"id", "after-error"}});
  EXPECT_FALSE(c.until([](const json& f) { return f.value("id", "") == "after-error"; }).is_null());

  // Logout closes the socket and the token no longer opens one.
  EXPECT_EQ(call(srv.port(), http::verb::post, "/app/auth/logout", nullptr, token).status, 200);
  // Pushes queued before the logout can still be read, so one good read proves nothing; the loop
  // reads on until a read fails. The deadline bounds it, since a socket left open would go on
  // delivering ticks.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() < end) {
    beast::flat_buffer buf;
    beast::get_lowest_layer(c.ws).expires_after(std::chrono::seconds(5));
    beast::error_code ec;
    c.ws.read(buf, ec);
    closed = static_cast<bool>(ec);
  }
  EXPECT_TRUE(closed);
  // The same token opened a socket earlier in this test, so the 401 comes from the logout and not
  // from a bad token.
  EXPECT_EQ(upgrade_status(srv.port(), token), 401);

  EXPECT_EQ(srv.stop(), 0) << "server did not stop cleanly on SIGTERM";
}

// Wildcards reach every symbol of a public topic and are refused on per-user ones.
TEST(ServerEndToEnd, KeepsServingAfterItsOutputReaderLeaves) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  // Must come before stop(): writing to a pipe without a reader raises SIGPIPE, which by default
  // ends the process, and stop() would then not return 0.
  srv.close_output();  // the starter stops reading; the server still writes when it stops
  EXPECT_EQ(call(srv.port(), http::verb::get, "/ip").status, 200);
  EXPECT_EQ(srv.stop(), 0) << "a write to the closed output pipe ended the server";
}

// The steps build on each other on one socket: the wildcard subscription has to be live before the
// unsubscribe can show that it ends.
TEST(ServerEndToEnd, WildcardTopicsUnsubscribeAndUnknownOps) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  WsClient c;
  ASSERT_TRUE(c.open(srv.port(), login(srv.port(), "10001")));

  c.send({{"op", "sub"}, {"topics", {"tick:*"}}});
  std::set<std::string> symbols;
  // The predicate gathers topics as a side effect and the result of until is ignored. The set
  // counts a symbol once however often it ticks, so three entries mean three different symbols.
  c.until([&](const json& f) {
    if (f.value("op", "") == "push" && f.value("topic", "").rfind("tick:", 0) == 0) symbols.insert(f["topic"]);
    return symbols.size() >= 3;
  });
  EXPECT_GE(symbols.size(), 3u) << "tick:* delivered too few symbols";

  // Covers the separate grounds for refusal: wildcards on per-user topics, topics of user 2, a
  // topic kind that does not exist, and a symbol that does not exist.
  const std::vector<std::string> refused = {"position:*", "account:metrics:*", "notification:*", "order:2",
                                            "positions:pnl:2", "nope:1", "tick:NOSUCH"};
  c.send({{"op", "sub"}, {"topics", refused}});
  std::set<std::string> errors;
  // Waits for as many distinct topics as were sent, seven here. Comparing whole sets afterwards
  // catches both a topic that was let through and an error for one that was not asked for.
  c.until([&](const json& f) {
    if (f.value("op", "") == "error" && f.contains("topic")) errors.insert(f["topic"]);
    return errors.size() >= refused.size();
  });
  EXPECT_EQ(errors, std::set<std::string>(refused.begin(), refused.end()));

  c.send({{"op", "unsub"}, {"topics", {"tick:*"}}});
  // Matching on "of" skips the acks of the earlier sub frames, which may still be unread.
  json ack = c.until([](const json& f) { return f.value("op", "") == "ack" && f.value("of", "") == "unsub"; });
  ASSERT_FALSE(ack.is_null());
  // The ack names the wildcard as it was sent, not the symbols it stood for.
  EXPECT_EQ(ack["topics"], json({"tick:*"}));
  // Here null is the good outcome. Ticks sent before the ack were already consumed while waiting
  // for it, so a tick seen within these 1.5 seconds was sent after the unsubscribe took effect.
  const json late = c.until([](const json& f) { return f.value("topic", "").rfind("tick:", 0) == 0; },
                            std::chrono::milliseconds(1500));
  EXPECT_TRUE(late.is_null()) << "ticks still arrive after unsub: " << late.dump();

  c.send({{"op", "subscribe"}, {"topics", {"tick:EURUSD"}}});
  json unknown = c.until([](const json& f) { return f.value("op", "") == "error"; });
  EXPECT_EQ(unknown.value("message", ""), "Unknown op");
  EXPECT_EQ(srv.stop(), 0);
}

// Idle connections beyond the limits are closed at once and never starve the
// clients that are served; the requests that once killed it are answered.
TEST(ServerEndToEnd, IdleConnectionsAndHostileRequestsLeaveItServing) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--max-connections", "60", "--max-connections-per-address", "40"})));
  const std::string token = login(srv.port(), "10001");
  std::vector<int> idle;
  // These connect and send nothing. The descriptors stay open on this side even after the server
  // closes its end, so their numbers are not reused and can identify the connections in the set
  // below.
  for (int i = 0; i < 60; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(srv.port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  // Past the per-address limit the oldest of them were closed by the server
  // to make room (the login's own connection may still count for a moment).
  std::set<int> closed;
  // With MSG_DONTWAIT, recv returns 0 once the peer has closed and -1 while the connection is open
  // but silent, so only closed ones are recorded, each once.
  auto look = [&] {
    for (int fd : idle) {
      char byte;
      if (!closed.count(fd) && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) closed.insert(fd);
    }
  };
  // Waits up to about 3 seconds (100 rounds of 30 ms) for 19 closures, the lowest count accepted
  // below.
  for (int i = 0; i < 100 && closed.size() < 19; ++i) {
    look();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The extra pause and look would reveal a server that goes on closing connections beyond the
  // expected number.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  look();
  // 60 connections against a limit of 40 leave 20 to close.
  EXPECT_NEAR(static_cast<double>(closed.size()), 20, 1);
  // Only the later half is closed here. The first 30 stay in hand, so the calls below are served
  // while those of them that the server kept are still idle.
  for (std::size_t i = 30; i < idle.size(); ++i) ::close(idle[i]);  // their places are free again
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/auth/me", nullptr, token).status, 200);
  // The first page is 2^32, one past what 32 unsigned bits hold; the second is 2^63 - 1, where
  // multiplying by a page size would overflow 64 signed bits. Any status below 500 will do,
  // whether the page is refused or simply empty.
  for (const char* target : {"/app/positions/history?page=4294967296", "/app/md/symbols?page=9223372036854775807"})
    EXPECT_LT(call(srv.port(), http::verb::get, target, nullptr, token).status, 500) << target;
  // %2F decodes to a slash, so the alert id is no number although the path matches the route's
  // shape.
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/alerts/%2F", nullptr, token).status, 404);
  for (std::size_t i = 0; i < 30; ++i) ::close(idle[i]);
  EXPECT_EQ(srv.stop(), 0);
}

// Oversize input is refused without harm to the server or to other clients.
TEST(ServerEndToEnd, OversizeBodiesAndFramesAreRefused) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  const std::string token = login(srv.port(), "10001");

  // The answer comes as soon as the header names the size, so only the header is sent.
  {
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port()));
    s.expires_after(std::chrono::seconds(10));
    http::request<http::string_body> req(http::verb::post, "/app/auth/login", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    // Declares 2,097,152 bytes while the body stays empty. The serializer below then writes the
    // header alone, so a server that waited for the body before answering would not send the 413.
    req.content_length(2 << 20);
    http::request_serializer<http::string_body> head(req);
    http::write_header(s, head);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    EXPECT_EQ(res.result_int(), 413u);
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which
    // contains nothing, so the check fails and prints the body instead of throwing.
    EXPECT_TRUE(json::parse(res.body(), nullptr, false).contains("message")) << res.body();
  }

  // 102,400 bytes, used as a ping id so that the frame is valid JSON and only its size is wrong.
  const std::string big(100 << 10, 'x');

  // Opened before the oversize frame and with the same token, to show that closing one socket
  // leaves its sibling alone.
  WsClient other;
  ASSERT_TRUE(other.open(srv.port(), token));
  WsClient c;
  ASSERT_TRUE(c.open(srv.port(), token));
  beast::error_code ec;
  // The error code form is used because the server may close while the frame is still being
  // written, which must not end the test with an exception.
  c.ws.write(asio::buffer(json{{"op", "ping"}, {"id", big}}.dump()), ec);
  bool closed = false;
  for (int i = 0; i < 50 && !closed; ++i) {
    beast::flat_buffer buf;
    beast::get_lowest_layer(c.ws).expires_after(std::chrono::seconds(5));
    c.ws.read(buf, ec);
    closed = static_cast<bool>(ec);
  }
  EXPECT_TRUE(closed) << "an oversize frame left the socket open";

  other.send({{"op", "ping"}, {"id", "still-here"}});
  EXPECT_FALSE(other.until([](const json& f) { return f.value("id", "") == "still-here"; }).is_null());
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/accounts/1", nullptr, token).status, 200);
  EXPECT_EQ(srv.stop(), 0);
}

// With a certificate the same port speaks only https and wss.
TEST(ServerEndToEnd, TlsServesHttpsAndWssOnly) {
  // mkdtemp replaces the X's in place, so the template has to be a writable array.
  char tmpl[] = "/tmp/server-tls-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, cert = dir + "/cert.pem", key = dir + "/key.pem";
  // -nodes leaves the key without a passphrase, so the server can load it without being asked for
  // one.
  const std::string gen = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout " + key +
                          " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(gen.c_str()), 0) << "openssl could not make a certificate";
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--tls-cert", cert, "--tls-key", key})));

  asio::io_context ioc;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_verify_mode(asio::ssl::verify_none);  // self-signed for this run
  // Makes only the TCP connection, whatever layers lie above it. The TLS handshake is left to the
  // caller, which is what lets the plain http case below use the same lambda.
  auto connect = [&](auto& stream) {
    beast::get_lowest_layer(stream).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port()));
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
  };

  // https: the broker directory names this server by its https address.
  beast::ssl_stream<beast::tcp_stream> https(ioc, tls);
  connect(https);
  https.handshake(asio::ssl::stream_base::client);
  http::request<http::empty_body> req(http::verb::get, "/broker/search?search=demo", 11);
  req.set(http::field::host, "127.0.0.1");
  http::write(https, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(https, buf, res);
  EXPECT_EQ(res.result_int(), 200u);
  const json brokers = json::parse(res.body(), nullptr, false);
  ASSERT_TRUE(brokers.contains("data")) << res.body();
  EXPECT_EQ(brokers["data"][0]["server"], "https://127.0.0.1:" + std::to_string(srv.port()));

  // Plain http on the same port gets no answer.
  {
    beast::tcp_stream plain(ioc);
    connect(plain);
    // The same request goes out unencrypted, so the server gets HTTP text where it expects a TLS
    // handshake, and the read must end in an error rather than a response.
    http::write(plain, req);
    beast::flat_buffer b;
    http::response<http::string_body> r;
    beast::error_code ec;
    http::read(plain, b, r, ec);
    EXPECT_TRUE(ec) << "plain http was answered " << r.result_int();
  }

  // wss: the token is checked and pings are answered as on plain ws.
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> wss(ioc, tls);
  connect(wss);
  // The layers come up from the bottom: TCP, then TLS on the next layer, and only then the
  // WebSocket handshake.
  wss.next_layer().handshake(asio::ssl::stream_base::client);
  beast::error_code ec;
  wss.handshake("127.0.0.1", "/app/ws?token=nope", ec);
  EXPECT_TRUE(ec) << "an unknown token opened a socket";

  http::request<http::string_body> in(http::verb::post, "/app/auth/login", 11);
  // The sign-in is built by hand so that it travels over TLS on this port.
  in.set(http::field::host, "127.0.0.1");
  in.set(http::field::content_type, "application/json");
  in.set("X-App-Variant", "trader");
  in.body() = json{{"server", "x"}, {"login", "10001"}, {"password", "demo123"}, {"meta", {{"application", "trader"}}}}.dump();
  in.prepare_payload();
  beast::ssl_stream<beast::tcp_stream> https2(ioc, tls);
  connect(https2);
  https2.handshake(asio::ssl::stream_base::client);
  http::write(https2, in);
  beast::flat_buffer b2;
  http::response<http::string_body> logged;
  http::read(https2, b2, logged);
  ASSERT_EQ(logged.result_int(), 200u) << logged.body();
  const std::string token = json::parse(logged.body())["data"]["token"];

  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(ioc, tls);
  connect(ws);
  ws.next_layer().handshake(asio::ssl::stream_base::client);
  ws.handshake("127.0.0.1", "/app/ws?token=" + token);
  ws.write(asio::buffer(json{{"op", "ping"}, {"id", "tls-1"}}.dump()));
  json pong;
  // Other frames may come before the pong, so up to 20 are read.
  for (int i = 0; i < 20 && pong.is_null(); ++i) {
    beast::flat_buffer f;
    ws.read(f);
    json frame = json::parse(beast::buffers_to_string(f.data()), nullptr, false);
    if (frame.value("op", "") == "pong") pong = frame;
  }
  EXPECT_EQ(pong.value("id", ""), "tls-1");

  EXPECT_EQ(srv.stop(), 0);
  std::filesystem::remove_all(dir);
}

// A backtest over the server's own history, followed on its topic by its
// owner only, plays to its end on the server's own thread.
TEST(ServerEndToEnd, SimulatorBacktestPlaysOnItsTopic) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  std::string ana = login(srv.port(), "10001");
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Drops the milliseconds and formats in UTC, which is why a fixed ".000Z" can be appended: 1500
  // becomes "1970-01-01T00:00:01.000Z".
  auto iso = [](long long ms) {
    std::time_t t = ms / 1000;
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&t));
    return std::string(buf);
  };
  json body{{"mode", "backtest"}, {"symbol_id", 1}, {"timeframe", "M5"}, {"data_mode", "ticks"},
            {"from_time", iso(now - 86'400'000LL)}, {"to_time", iso(now)},
            {"settings", {{"initial_balance", "10000"}, {"leverage", 100}}}};
  auto made = call(srv.port(), http::verb::post, "/app/simulator/sessions", body, ana);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  std::string id = made.data()["id"];

  WsClient bruno;
  ASSERT_TRUE(bruno.open(srv.port(), login(srv.port(), "10002")));
  bruno.send({{"op", "sub"}, {"topics", {"simulator:" + id}}});
  // The refusal is read before the session is run, so it depends on who owns the topic and not on
  // the playback's state.
  json refused = bruno.until([](const json& f) { return f.value("op", "") == "error"; });
  EXPECT_EQ(refused.value("topic", ""), "simulator:" + id);

  WsClient c;
  ASSERT_TRUE(c.open(srv.port(), ana));
  c.send({{"op", "sub"}, {"topics", {"simulator:" + id}}});
  // Waits for the ack before starting the run. Without it the first events could be published
  // before the subscription stood, and the count of "started" would be 0.
  ASSERT_FALSE(c.until([](const json& f) { return f.value("op", "") == "ack"; }).is_null());
  EXPECT_EQ(call(srv.port(), http::verb::post, "/app/simulator/sessions/" + id + "/run", nullptr, ana).data()["status"],
            "running");
  // A frame carries the events of one playback step, in order.
  std::map<std::string, int> seen;
  int frames = 0;
  c.pushes_until(
      [&](const json& f) {
        EXPECT_TRUE(f["data"].is_array());
        ++frames;
        bool done = false;
        // Goes through the whole frame even after "finished" is found, so events that share the
        // last frame are counted too.
        for (const json& e : f["data"]) {
          seen[e.value("event_type", "")]++;
          done = done || e.value("event_type", "") == "finished";
        }
        return done;
      },
      std::chrono::seconds(30));
  // Holds the batching in place: about 288 bars in at most 19 frames means some 15 bars a frame,
  // where a frame per event would give hundreds.
  EXPECT_LT(frames, 20);
  // Indexing the map creates a missing entry as 0, so an event that never came fails the
  // comparison instead of throwing.
  EXPECT_EQ(seen["started"], 1);
  EXPECT_EQ(seen["finished"], 1);
  // 86,400 seconds over 300 per bar is 288. The window starts at whatever time the test runs, not
  // on a bar boundary, so one bar either way is accepted.
  EXPECT_NEAR(seen["bar.close"], 288, 1);  // one day of M5 bars
  EXPECT_GT(seen["tick"], 0);
  EXPECT_GT(seen["equity.update"], 0);
  auto done = call(srv.port(), http::verb::get, "/app/simulator/sessions/" + id, nullptr, ana).data();
  EXPECT_EQ(done["status"], "finished");
  EXPECT_EQ(done["progress"], 100);
  EXPECT_EQ(call(srv.port(), http::verb::delete_, "/app/simulator/sessions/" + id, nullptr, ana).status, 200);
  EXPECT_EQ(srv.stop(), 0);
}

// A session asked for with an empty symbol once took the server down for every trader.
TEST(ServerEndToEnd, SimulatorRefusesAnEmptySymbolAndServesOn) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  std::string ana = login(srv.port(), "10001");
  // The id is an empty string where the backtest above sends a number; the other fields are filled
  // in so that the refusal can be pinned on symbol_id.
  json body{{"mode", "backtest"}, {"symbol_id", ""}, {"timeframe", "H1"},
            {"from_time", "2026-12-14T00:00:00Z"}, {"to_time", "2026-12-16T00:00:00Z"}};
  auto refused = call(srv.port(), http::verb::post, "/app/simulator/sessions", body, ana);
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(refused.body["errors"][0]["field"], "symbol_id");
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/simulator/sessions", nullptr, ana).status, 200);
  EXPECT_EQ(srv.stop(), 0);
}

// The assistant's answer leaves the server as a chunked body, an event per
// chunk; the connection serves the next request after it, and a reader that
// leaves half-way does not stop the server.
TEST(ServerEndToEnd, AssistantStreamsEventsAsChunks) {
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control()));
  std::string token = login(srv.port(), "10001");
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port()));
  // Only writes the request; reading is left to the caller, so one caller can read the whole
  // answer and another can leave early.
  auto ask = [&](beast::tcp_stream& to, const json& body) {
    http::request<http::string_body> req(http::verb::post, "/app/ai/chat/stream", 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.set(http::field::authorization, "Bearer " + token);
    req.body() = body.dump();
    req.prepare_payload();
    http::write(to, req);
  };
  // Kept outside the loop with the stream, because a read may take in bytes beyond the message it
  // returns and those belong to the next one.
  beast::flat_buffer buf;
  // Starts as null, so the first round asks without a conversation and the server opens one; the
  // second round sends back the id it was given.
  json conversation;
  for (int round = 0; round < 2; ++round) {
    ask(s, {{"message", "EURUSD?"}, {"conversation_id", conversation}});
    http::response_parser<http::string_body> p;
    std::vector<std::string> chunks;
    auto on_body = [&](std::uint64_t, std::string_view piece, beast::error_code&) {
      chunks.emplace_back(piece);
      return piece.size();
    };
    // The parser keeps only a reference to the callback, so it has to be a named object that
    // outlives the read. Returning the piece's full size tells the parser that all of it was
    // consumed.
    p.on_chunk_body(on_body);
    http::read(s, buf, p);
    auto& res = p.get();
    ASSERT_EQ(res.result_int(), 200);
    EXPECT_TRUE(res.chunked());
    EXPECT_EQ(std::string(res[http::field::content_type]).rfind("text/event-stream", 0), 0u);
    ASSERT_GT(chunks.size(), 3u);
    // Skips the six characters of "data: "; the newlines after the JSON are whitespace to the
    // parser.
    json first = json::parse(chunks.front().substr(6));
    EXPECT_TRUE(first.contains("conversation_id"));
    if (round == 1) EXPECT_EQ(first["conversation_id"], conversation);
    conversation = first["conversation_id"];
    EXPECT_EQ(chunks.back(), "data: [DONE]\n\n");
  }

  {  // leaves after the first bytes
    beast::tcp_stream early(ioc);
    early.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), srv.port()));
    ask(early, {{"message", "hola"}});
    char some[16];
    // Takes at most 16 bytes, after which the stream goes out of scope and closes, possibly while
    // the server is still writing.
    early.socket().read_some(asio::buffer(some));
  }
  auto list = call(srv.port(), http::verb::get, "/app/ai/conversations", nullptr, token);
  // Two in all: the one shared by both rounds and the one opened by the reader that left, whose
  // question was kept although its answer was not read.
  EXPECT_EQ(list.data()["conversations"].size(), 2u);
  EXPECT_EQ(srv.stop(), 0);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so what remains at index 1 is the
  // path. The usage error returns 2 to stay distinct from the 1 that failed tests return.
  if (argc < 2) {
    std::fprintf(stderr, "usage: server-e2e <path to trading-server>\n");
    return 2;
  }
  g_binary = argv[1];
  return RUN_ALL_TESTS();
}
