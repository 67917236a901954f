/*
 * Makes blocking HTTP and WebSocket calls to 127.0.0.1. call() opens a new connection for each
 * request, and login() uses it to get the token that WsClient::open puts into the socket's
 * address. open() must succeed before frames are sent or read. Failed connects and HTTP transfers
 * throw, while a refused handshake gives false and a failed frame read gives null.
 */
#include "server_client.hpp"

#include <gtest/gtest.h>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

Answer call(unsigned short port, http::verb verb, const std::string& target, const json& body,
            const std::string& token, const std::string& from) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  // The source address has to be bound before connecting; port 0 leaves the choice of port to the
  // system.
  if (!from.empty()) {
    s.socket().open(tcp::v4());
    s.socket().bind(tcp::endpoint(asio::ip::make_address(from), 0));
  }
  s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.set("X-App-Variant", "trader");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  if (!body.is_null()) {
    req.set(http::field::content_type, "application/json");
    req.body() = body.dump();
  }
  req.prepare_payload();
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  // Parsing is told not to throw: a body that is not JSON becomes a discarded value, for which
  // data() gives null, and the status can still be checked.
  Answer a{static_cast<int>(res.result_int()), json::parse(res.body(), nullptr, false), {}};
  for (const auto& f : res) {
    std::string name(f.name_string());
    // The unsigned char cast is needed because tolower is undefined for negative values. When a
    // header is repeated, its last value stays in the map.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    a.headers[name] = std::string(f.value());
  }
  return a;
}

std::string login(unsigned short port, const std::string& number) {
  auto a = call(port, http::verb::post, "/app/auth/login",
                {{"login", number}, {"password", "demo123"}, {"meta", {{"application", "trader"}}}});
  // This only records the failure and goes on; without a token in the answer the next line throws.
  EXPECT_EQ(a.status, 200) << a.body.dump();
  return a.data()["token"].get<std::string>();
}

bool WsClient::open(unsigned short port, const std::string& token) {
  ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  beast::error_code ec;
  ws.handshake("127.0.0.1", "/app/ws?token=" + token, ec);
  return !ec;
}

void WsClient::send(const json& j) { ws.write(asio::buffer(j.dump())); }

json WsClient::next(std::chrono::milliseconds limit) {
  beast::flat_buffer buf;
  beast::get_lowest_layer(ws).expires_after(limit);
  beast::error_code ec;
  ws.read(buf, ec);
  if (ec) return nullptr;
  return json::parse(beast::buffers_to_string(buf.data()), nullptr, false);
}

json WsClient::next_reply(std::chrono::milliseconds limit) {
  // The end is fixed once, so skipped pushes do not renew the limit: after 1000 of 3000 ms, 2000
  // are passed to the next read.
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    json f = next(left(end));
    if (f.is_null() || f.value("op", "") != "push") return f;
  }
}

}  // namespace testsupport
