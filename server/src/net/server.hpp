#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/hub.hpp"
#include "net/router.hpp"

namespace ts::net {

struct ServerOptions {
  std::string bind = "127.0.0.1";  // also listens on [::1] when bound to 127.0.0.1
  unsigned short port = 0;         // 0: any free port
  std::string tls_cert, tls_key;   // PEM files; both set turns TLS on for every connection
  int threads = 4;
  std::size_t body_limit = 1 << 20;
  std::size_t frame_limit = 64 << 10;
  std::string ws_path;  // where the push socket is upgraded; empty: no WebSocket
  std::vector<std::string> allowed_hosts;  // Host names besides loopback
  // Connections beyond these are closed at once, unless the oldest of those
  // waiting for a request (half-open) can make room; main() sizes the total
  // to the descriptors it may open. Half-open ones have caps of their own.
  std::size_t max_connections = 4096;
  std::size_t max_connections_per_address = 1024;
  std::size_t max_half_open = 4096;
  std::size_t max_half_open_per_address = 256;
  // A request, headers and body, arrives within this or the connection goes.
  std::chrono::seconds request_timeout{15};
  // A push socket that hears nothing for half of this is pinged, and closed
  // when it stays silent for the other half.
  std::chrono::milliseconds ws_idle_timeout{300'000};
};

// What the application puts behind the push socket.
struct WsHooks {
  // Token -> account id; nothing refuses the upgrade with 401.
  std::function<std::optional<std::int64_t>(const std::string& token)> authenticate;
  // Key under which a connection is closed again on logout (a token hash).
  std::function<std::string(const std::string& token)> token_key;
  // Every frame a client sends (`text` is false for a binary frame); answers
  // go back through `from->deliver`.
  std::function<void(const PushClientPtr& from, std::string_view frame, bool text)> on_frame;
};

// HTTP/1.1 + WebSocket on one port, on a pool of threads.
class HttpServer {
 public:
  HttpServer(ServerOptions opts, Router& router, PushHub& hub, WsHooks hooks);
  ~HttpServer();

  // Binds and starts accepting; returns the bound port.
  unsigned short listen();
  // Runs the io threads until stop(); SIGINT/SIGTERM call stop().
  void run(bool handle_signals = true);
  void stop();
  bool tls() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ts::net
