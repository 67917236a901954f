#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
};

struct WsHooks {
  // Token -> account id; nothing refuses the upgrade with 401.
  std::function<std::optional<std::int64_t>(const std::string& token)> authenticate;
  // Key under which a connection is closed again on logout (a token hash).
  std::function<std::string(const std::string& token)> token_key;
  std::function<bool()> answer_pings;
  // {op:"chart_sync", data} from a client.
  std::function<void(PushClient& from, const json& frame)> chart_sync;
};

// HTTP/1.1 + WebSocket (/app/ws) on one port, on a pool of threads.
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
