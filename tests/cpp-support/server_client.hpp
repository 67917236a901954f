// Talking to a trading server over loopback the way the terminal does: HTTP
// calls with a bearer token and a WebSocket client of the push socket.
#pragma once
#include <utility>  // before Boost.Asio, which uses std::exchange without it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace testsupport {

namespace http = boost::beast::http;
using ts::json;

struct Answer {
  int status = 0;
  json body;
  std::map<std::string, std::string> headers;  // names in lower case
  json data() const { return body.is_object() && body.contains("data") ? body["data"] : json(); }
};

// `from` is the loopback address the call leaves from (127.0.0.1 when empty).
Answer call(unsigned short port, http::verb verb, const std::string& target, const json& body = nullptr,
            const std::string& token = {}, const std::string& from = {});
// The token of a seeded demo trader (password demo123).
std::string login(unsigned short port, const std::string& number);

struct WsClient {
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws{ioc};

  bool open(unsigned short port, const std::string& token);
  void send(const json& j);
  // The next frame within the time limit, or null.
  json next(std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
  // The next frame that is not a push (the P&L stream may come first).
  json next_reply(std::chrono::milliseconds limit);

  // Reads until a frame matches, up to the limit; null when none did.
  template <class Pred>
  json until(Pred p, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      json f = next(left(end));
      if (f.is_null()) break;
      if (p(f)) return f;
    }
    return nullptr;
  }

  // Pushes (no acks, no P&L pings) until `done` says stop or time runs out.
  template <class Done>
  std::vector<json> pushes_until(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    std::vector<json> out;
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      json f = next(left(end));
      if (f.is_null()) break;
      if (f.value("op", "") != "push") continue;
      const json& d = f["data"];
      if (d.is_object() && d.contains("type") && d["type"] == "ping") continue;
      out.push_back(f);
      if (done(f)) break;
    }
    return out;
  }

 private:
  static std::chrono::milliseconds left(std::chrono::steady_clock::time_point end) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
  }
};

}  // namespace testsupport
