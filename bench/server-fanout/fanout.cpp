// Push frames per second from the trading server to 1, 10 and 100 WebSocket
// clients subscribed to 50 symbols, offered many ticks (a lone client may take
// them all: then the offer, not the server, holds it),
// beside a bare server that pushes pre-framed frames in a loop over as many
// sockets of the same kind, batched as the trading server batches its
// writes, measured in the same run. Earlier builds of the
// server (label=path arguments) run beside this one.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <utility>
#include <functional>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ts::json;
using Clock = std::chrono::steady_clock;

namespace {

const auto kLoopback = asio::ip::make_address("127.0.0.1");

// --- baseline: a bare server that, once Beast has accepted the WebSocket,
// writes the same frame pre-framed, as many frames per gathered write as the
// trading server batches at most, as fast as the socket takes them ---
constexpr std::size_t kFramesPerWrite = 1024;  // the trading server's largest batch

// `count` copies of the text frame with `payload`, each behind its server header.
std::string framed(const std::string& payload, std::size_t count) {
  std::string head;
  if (payload.size() < 126) {
    head = {'\x81', static_cast<char>(payload.size())};
  } else {
    head = {'\x81', static_cast<char>(126), static_cast<char>(payload.size() >> 8), static_cast<char>(payload.size() & 0xff)};
  }
  std::string out;
  out.reserve((head.size() + payload.size()) * count);
  for (std::size_t i = 0; i < count; ++i) out += head + payload;
  return out;
}

class PushLoopSession : public std::enable_shared_from_this<PushLoopSession> {
 public:
  PushLoopSession(tcp::socket s, const std::string& frames) : ws_(std::move(s)), frames_(frames) {}
  void start() {
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->push();
    });
  }

 private:
  void push() {
    asio::async_write(beast::get_lowest_layer(ws_).socket(), asio::buffer(frames_),
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        if (!ec) self->push();
                      });
  }
  websocket::stream<beast::tcp_stream> ws_;
  const std::string& frames_;
};

struct PushLoopServer {
  asio::io_context ioc;
  tcp::acceptor acc{ioc, tcp::endpoint(kLoopback, 0)};
  std::vector<std::thread> threads;
  const std::string& frames;
  std::function<void()> accept;
  PushLoopServer(const std::string& f, int n_threads) : frames(f) {
    accept = [this] {
      acc.async_accept(asio::make_strand(ioc), [this](beast::error_code ec, tcp::socket s) {
        if (ec) return;
        s.set_option(tcp::no_delay(true));
        std::make_shared<PushLoopSession>(std::move(s), frames)->start();
        accept();
      });
    };
    accept();
    for (int i = 0; i < n_threads; ++i) threads.emplace_back([this] { ioc.run(); });
  }
  unsigned short port() const { return acc.local_endpoint().port(); }
  ~PushLoopServer() {
    ioc.stop();
    for (auto& t : threads) t.join();
  }
};

// --- the trading server ---
struct ServerProcess {
  pid_t pid = -1;
  unsigned short port = 0;
  bool start(const std::string& bin, int symbols, int rate) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // a bench that dies takes its server with it
      dup2(fds[1], 1);
      close(fds[0]);
      std::string s = std::to_string(symbols), r = std::to_string(rate);
      execl(bin.c_str(), bin.c_str(), "--port", "0", "--seed", "1", "--symbols", s.c_str(), "--tick-rate", r.c_str(),
            nullptr);
      _exit(127);
    }
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[64] = {};
    if (!fgets(line, sizeof line, out)) return false;
    port = static_cast<unsigned short>(std::atoi(line));
    // Keep the pipe drained so the server never blocks writing to it.
    std::thread([out] {
      char b[256];
      while (fgets(b, sizeof b, out)) {
      }
      fclose(out);
    }).detach();
    return port != 0;
  }
  ~ServerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

std::string login(unsigned short port) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.connect(tcp::endpoint(kLoopback, port));
  http::request<http::string_body> req(http::verb::post, "/app/auth/login", 11);
  req.set(http::field::host, "127.0.0.1");
  req.set("X-App-Variant", "trader");
  req.set(http::field::content_type, "application/json");
  req.body() = json{{"login", "10001"}, {"password", "demo123"}, {"meta", json::object()}}.dump();
  req.prepare_payload();
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return json::parse(res.body())["data"]["token"];
}

class PushClient : public std::enable_shared_from_this<PushClient> {
 public:
  PushClient(asio::io_context& ioc, std::atomic<std::uint64_t>& frames, std::atomic<bool>& counting)
      : ws_(asio::make_strand(ioc)), frames_(frames), counting_(counting) {}
  // With a token, the trading server's push socket and a subscription;
  // without, the bare push loop.
  void open(unsigned short port, const std::string& token, const json& topics) {
    beast::get_lowest_layer(ws_).connect(tcp::endpoint(kLoopback, port));
    if (token.empty()) {
      ws_.handshake("127.0.0.1", "/");
      return;
    }
    ws_.handshake("127.0.0.1", "/app/ws?token=" + token);
    ws_.write(asio::buffer(json{{"op", "sub"}, {"topics", topics}}.dump()));
  }
  void read() {
    ws_.async_read(buf_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      if (self->counting_) self->frames_.fetch_add(1, std::memory_order_relaxed);
      self->buf_.consume(self->buf_.size());
      self->read();
    });
  }
  // On the client's strand: its read may be running on the other thread, and
  // a stream closed under it can complete a read with nothing and no error.
  void close() {
    asio::post(ws_.get_executor(), [self = shared_from_this()] {
      beast::error_code ec;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
      beast::get_lowest_layer(self->ws_).close();
    });
  }

 private:
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buf_;
  std::atomic<std::uint64_t>& frames_;
  std::atomic<bool>& counting_;
};

// Frames per second the clients read in total (two reader threads, as for every target).
double fanout(unsigned short port, const std::string& token, int clients, int symbols, double seconds) {
  json topics = json::array();
  for (int i = 0; i < symbols; ++i) {
    // Built-in codes first, then the synthetic ones, as the server numbers them.
    static const char* codes[] = {"EURUSD", "GBPUSD", "USDJPY", "USDCHF", "AUDUSD", "USDCAD", "NZDUSD", "EURGBP",
                                  "EURJPY", "GBPJPY", "EURCHF", "AUDJPY", "EURAUD", "GBPCHF", "CADJPY", "AUDNZD",
                                  "XAUUSD", "XAGUSD", "XTIUSD", "US30",   "US500",  "NAS100", "GER40",  "UK100",
                                  "JPN225", "BTCUSD", "ETHUSD", "LTCUSD", "XRPUSD", "SOLUSD"};
    char syn[16];
    std::snprintf(syn, sizeof syn, "SYM%03d", i + 1);
    topics.push_back(std::string("tick:") + (i < 30 ? codes[i] : syn));
  }
  asio::io_context ioc;
  std::atomic<std::uint64_t> frames{0};
  std::atomic<bool> counting{false};
  std::vector<std::shared_ptr<PushClient>> cs;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_shared<PushClient>(ioc, frames, counting);
    c->open(port, token, topics);
    c->read();
    cs.push_back(c);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { ioc.run(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // warm-up
  counting = true;
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  counting = false;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& c : cs) c->close();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ioc.stop();
  for (auto& t : threads) t.join();
  return frames / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: bench-server-fanout <trading-server> [seconds] [tick rate per symbol] [label=<earlier trading-server>]...\n";
    return 2;
  }
  std::string bin = argv[1];
  double seconds = argc > 2 ? std::atof(argv[2]) : 3;
  int rate = argc > 3 ? std::atoi(argv[3]) : 2000;
  std::vector<std::pair<std::string, std::string>> servers{{"this build", bin}};
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    auto eq = a.find('=');
    if (eq != std::string::npos) servers.emplace_back(a.substr(0, eq), a.substr(eq + 1));
  }
  const int symbols = 50;
  const std::vector<int> counts{1, 10, 100};

  // A tick push is about this size.
  std::string frame = json{{"op", "push"}, {"topic", "tick:EURUSD"},
                           {"data", {{"symbol", "EURUSD"}, {"bid", 1.08541}, {"ask", 1.08549}, {"mid", 1.08545},
                                     {"p", 1.08545}, {"spread", 0.8}, {"spreadBalance", 0.5}, {"v", 3},
                                     {"ts", 1712345678901}}}}
                          .dump();
  std::map<int, double> loop;
  {
    const std::string frames = framed(frame, kFramesPerWrite);
    PushLoopServer push(frames, 4);  // as many threads as the trading server's network
    for (int clients : counts) loop[clients] = fanout(push.port(), "", clients, symbols, seconds);
  }
  std::printf("baseline: bare push loop, %zu-byte frames pre-framed, %zu per write (the server's largest batch), 4 threads\n",
              frame.size(), kFramesPerWrite);
  for (int clients : counts) std::printf("  push loop %3d clients: %9.0f frames/s\n", clients, loop[clients]);
  std::printf("trading server: %d symbols x %d ticks/s = %d ticks/s offered to each client\n", symbols, rate,
              symbols * rate);
  std::map<std::string, std::map<int, double>> got;
  for (const auto& [label, path] : servers) {
    ServerProcess srv;
    if (!srv.start(path, symbols, rate)) {
      std::cerr << "could not start " << path << "\n";
      return 1;
    }
    std::string token = login(srv.port);
    for (int clients : counts) {
      double f = fanout(srv.port, token, clients, symbols, seconds);
      got[label][clients] = f;
      // A client that gets about all it is offered is held by the offer, not by the server.
      std::printf("  %-28s %3d clients: %9.0f frames/s delivered (%7.0f per client, %.2f of offered), ratio to push loop %.2f%s\n",
                  label.c_str(), clients, f, f / clients, f / clients / (symbols * rate), f / loop[clients],
                  label == "this build" ? " (goal >= 0.50)" : "");
    }
  }
  for (std::size_t i = 1; i < servers.size(); ++i)
    for (int clients : counts)
      std::printf("this build / %s at %3d clients: %.2f\n", servers[i].first.c_str(), clients,
                  got["this build"][clients] / got[servers[i].first][clients]);
  return 0;
}
