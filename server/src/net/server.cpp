/*
 * Serves HTTP and WebSocket connections, over TLS when a certificate and key are set, on one
 * io_context run by one or more threads. Each accepted socket gets its own strand and, if the
 * connection table admits it, an HttpSession that alternates between reading a request and writing
 * the router's answer. A valid upgrade moves the stream, the bytes already read and the table slot
 * into a WsSession, which attaches to the hub and writes what other threads queue on it. Pending
 * handlers keep a session alive, so it is destroyed once its operations have ended.
 */
#include "net/server.hpp"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include "base/text.hpp"
#include "net/connections.hpp"
#include "net/cors.hpp"
#include "net/outqueue.hpp"
#include "net/wsframe.hpp"

namespace ts::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxQueuedEvents = 20000;  // unconflatable frames before a client counts as stuck
constexpr int kEventPauseMs = 15;                 // between the chunks of an event stream

bool is_loopback(const asio::ip::address& a) {
  if (a.is_loopback()) return true;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  return false;
}

template <class Stream>
tcp::socket& raw_socket(Stream& s) {
  return beast::get_lowest_layer(s).socket();
}

}  // namespace

// State shared by the sessions, which hold references to it. They also reach the hub from their
// destructors, so router and hub must outlive the server.
struct HttpServer::Impl {
  ServerOptions opts;
  Router& router;
  PushHub& hub;
  WsHooks hooks;
  // Before the io_context: sessions it still holds give their slots back when it goes.
  ConnectionTable table;
  asio::io_context ioc;
  std::optional<asio::ssl::context> ssl;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::atomic<bool> stopping{false};
  std::optional<asio::signal_set> signals;
  std::vector<std::thread> threads;

  Impl(ServerOptions o, Router& r, PushHub& h, WsHooks k)
      : opts(std::move(o)), router(r), hub(h), hooks(std::move(k)),
        table(ConnectionLimits{opts.max_connections, opts.max_connections_per_address, opts.max_half_open,
                               opts.max_half_open_per_address}),
        ioc(std::max(1, opts.threads)) {}

  void accept(tcp::acceptor& a);

  // One live connection's place in the table, until it goes.
  struct Slot {
    // Held through one shared_ptr that an upgrade moves from the HTTP session to the push session,
    // so the connection keeps its place and is released once.
    Impl& srv;
    ConnectionTable::Id id;
    ~Slot() { srv.table.release(id); }
  };
};

namespace {

// Sec-WebSocket-Accept for a client's key.
std::string accept_key(std::string_view key) {
  // RFC 6455 asks for the base64 of the SHA-1 of the key followed by this fixed GUID; the 20-byte
  // digest encodes to 28 characters.
  std::string text(key);
  text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha1(), nullptr);
  unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int len = EVP_EncodeBlock(out, digest, static_cast<int>(n));
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(len));
}

constexpr std::size_t kMaxBatch = 1024;                  // frames in one gathered write
constexpr std::size_t kReadChunk = 16 << 10;
constexpr auto kCloseTimeout = std::chrono::seconds(30);  // for the peer's part of a close

// The push socket after the upgrade. Framing is done here rather than by a
// websocket stream so that every frame, pongs and closes included, leaves
// through one writer: all frames waiting at a time go out in one gathered
// write without anything interleaving mid-frame.
template <class Stream>
class WsSession : public PushClient, public std::enable_shared_from_this<WsSession<Stream>> {
 public:
  // pending holds bytes read past the upgrade request, which may already be the client's first
  // frames. stream_ must be declared before timer_, whose executor comes from it.
  WsSession(HttpServer::Impl& srv, Stream&& s, beast::flat_buffer&& pending,
            std::shared_ptr<HttpServer::Impl::Slot> slot)
      : srv_(srv), stream_(std::move(s)), rbuf_(std::move(pending)), slot_(std::move(slot)),
        timer_(stream_.get_executor()) {}

  // Needs an owning shared_ptr, so it cannot run in the constructor. The hub learns of the session
  // only after the 101 answer is written; a push frame can then never come ahead of it on the
  // wire.
  void start(std::string_view key) {
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::switching_protocols, 11);
    res->set(http::field::server, "trading-server");
    res->set(http::field::upgrade, "websocket");
    res->set(http::field::connection, "Upgrade");
    res->set(http::field::sec_websocket_accept, accept_key(key));
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
      beast::get_lowest_layer(self->stream_).expires_never();
      if (ec) return self->kill();
      self->srv_.hub.attach(self);
      self->attached_ = true;
      self->arm_timer(self->srv_.opts.ws_idle_timeout / 2);
      self->read();
    });
  }

  ~WsSession() override {
    if (attached_) srv_.hub.detach(this);
  }

  // Queues under qmu_, and only the call that turns writing_ from false to true posts a write.
  // Frames added while it is set are picked up when the running write completes, so a burst costs
  // one wake-up.
  void deliver(std::shared_ptr<const std::string> frame, int key) override {
    bool kick = false;
    {
      std::lock_guard lk(qmu_);
      if (closed_) return;
      if (!q_.push(std::move(frame), key)) {
        // Account events are never dropped: a client this far behind is cut
        // off and reloads them when it reconnects.
        overflow_ = true;
      } else if (!writing_) {
        kick = writing_ = true;
      }
    }
    // Done after the lock is released; overflow_ is atomic because it is read here without it.
    // close only posts, so this does not block under the hub's lock.
    if (overflow_) {
      close(true);
      return;
    }
    // Only a weak reference here: the hub calls in under its lock, and
    // dropping the last reference there would detach under that same lock.
    if (kick)
      asio::post(stream_.get_executor(), [w = this->weak_from_this()] {
        if (auto self = w.lock()) self->write_next();
      });
  }

  void close(bool abrupt) override {
    asio::post(stream_.get_executor(), [w = this->weak_from_this(), abrupt] {
      auto self = w.lock();
      if (!self) return;
      if (abrupt) self->kill();
      else self->send_close(1000);
    });
  }

 private:
  // --- reading (on the strand) ---
  void read() {
    // Parses before reading, because the buffer may already hold frames that came with the
    // upgrade. The handler's shared_ptr keeps the session alive while a read is pending.
    if (!parse()) return;
    stream_.async_read_some(rbuf_.prepare(kReadChunk),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) return self->kill();
                              self->rbuf_.commit(n);
                              // Any bytes count as a sign of life for on_timer, not just a pong.
                              self->heard_ = true;
                              self->read();
                            });
  }

  // Handles every whole frame in the buffer; false once reading is over.
  bool parse() {
    // Consumes one frame per turn. A partial frame stays in rbuf_ untouched and its head is parsed
    // again once more bytes arrive.
    for (;;) {
      if (dead_) return false;
      auto* p = static_cast<unsigned char*>(rbuf_.data().data());
      const std::size_t n = rbuf_.size();
      ws::FrameHead h;
      auto r = ws::parse_head(p, n, h);
      if (r == ws::Head::more) return true;
      // No extension is negotiated, so reserved bits must be zero, and the protocol requires
      // client frames to be masked; 1002 is its protocol error.
      if (r == ws::Head::bad || h.rsv != 0 || !h.masked) return fail(1002);
      if (h.opcode >= ws::kClose) {
        if (h.opcode > ws::kPong || !h.fin || h.length > 125) return fail(1002);
      } else {
        if (h.opcode > ws::kBinary || (h.opcode == ws::kContinuation) != in_message_) return fail(1002);
        // Limits the whole message, before the payload is awaited: with a limit of 1000 and 900
        // bytes assembled, a frame of 101 is refused. message_ never exceeds the limit, so the
        // subtraction cannot wrap, as adding a 64-bit wire length could.
        if (h.length > srv_.opts.frame_limit - message_.size()) return fail(1009);
      }
      // Must come before unmask, which works in place: unmasking a partial payload and returning
      // here again would unmask those bytes twice.
      if (n - h.size < h.length) return true;
      char* payload = reinterpret_cast<char*>(p + h.size);
      const auto len = static_cast<std::size_t>(h.length);
      ws::unmask(payload, len, h.key);
      std::string control;
      // Control frames may arrive between the fragments of a message, so their payload is kept out
      // of message_.
      if (h.opcode >= ws::kClose) control.assign(payload, len);
      else message_.append(payload, len);
      rbuf_.consume(h.size + len);

      switch (h.opcode) {
        case ws::kText:
        case ws::kBinary:
          text_ = h.opcode == ws::kText;
          in_message_ = true;
          [[fallthrough]];
        case ws::kContinuation:
          if (!h.fin) break;
          in_message_ = false;
          // Checked on the whole message, because a character may be split across two fragments.
          if (text_ && !ws::valid_utf8(message_)) return fail(1007);
          // Nothing more reaches the application once a close is under way.
          if (!close_queued_ && srv_.hooks.on_frame) srv_.hooks.on_frame(this->shared_from_this(), message_, text_);
          message_.clear();
          break;
        case ws::kPing:
          if (!close_queued_) send_control(ws::control_frame(ws::kPong, control));
          break;
        case ws::kPong:
          break;
        case ws::kClose: {
          std::uint16_t code = 0;
          // The body is empty or starts with a two-byte code, high byte first: 0x03 0xE8 gives 3 *
          // 256 + 232 = 1000. With an empty body code stays 0.
          if (control.size() == 1) return fail(1002);
          if (control.size() >= 2) {
            code = static_cast<std::uint16_t>((static_cast<unsigned char>(control[0]) << 8) |
                                              static_cast<unsigned char>(control[1]));
            if (!ws::valid_close_code(code)) return fail(1002);
            if (!ws::valid_utf8(std::string_view(control).substr(2))) return fail(1007);
          }
          reading_done_ = true;
          send_close(code);  // echoes the code, unless ours went first
          maybe_teardown();
          return false;
        }
      }
    }
  }

  // A broken frame: say why, then stop reading and go.
  bool fail(std::uint16_t code) {
    reading_done_ = true;
    send_close(code);
    maybe_teardown();
    return false;
  }

  // --- writing (on the strand) ---
  void send_control(std::string frame) {
    if (dead_ || close_queued_) return;
    controls_.push_back(std::move(frame));
    kick();
  }

  void send_close(std::uint16_t code) {
    if (dead_ || close_queued_) return;
    {
      // From here deliver refuses frames and the waiting ones are dropped; the first close queued
      // wins and later calls return above.
      std::lock_guard lk(qmu_);
      closed_ = true;
      q_.clear();
    }
    controls_.push_back(ws::close_frame(code));
    close_queued_ = true;
    // Replaces the keep-alive wait on the same timer; when it fires, on_timer sees close_queued_
    // and kills the connection.
    arm_timer(kCloseTimeout);
    kick();
  }

  void kick() {
    {
      // If a write is in flight, its completion runs write_next, which finds the new control
      // frame. Starting a second one here would break the single-writer rule and overwrite batch_.
      std::lock_guard lk(qmu_);
      if (writing_) return;
      writing_ = true;
    }
    write_next();
  }

  // Everything waiting now, in one write. Called with writing_ set.
  void write_next() {
    // Returns with writing_ still set, so no later deliver or kick starts a write on an ended
    // connection.
    if (dead_ || close_sent_) return;
    batch_.clear();
    // Taken now, because a close may be queued while this write is in flight and is then not part
    // of it.
    bool with_close = close_queued_;
    for (auto& c : controls_) batch_.add_control(std::move(c));
    controls_.clear();
    {
      std::lock_guard lk(qmu_);
      if (!closed_) batch_.take(q_, kMaxBatch);
      // Clearing writing_ under the same lock as the empty check matters: a frame queued between
      // the two would find writing_ set, post nothing and wait unsent.
      if (batch_.empty()) {
        writing_ = false;
        return;
      }
    }
    // The buffers point into batch_, which must stay unchanged until the completion clears it.
    asio::async_write(stream_, batch_.buffers(),
                      [self = this->shared_from_this(), with_close](beast::error_code ec, std::size_t) {
                        self->batch_.clear();
                        if (ec) return self->kill();
                        if (with_close) {
                          self->close_sent_ = true;  // writing_ stays set: nothing follows a close
                          return self->maybe_teardown();
                        }
                        self->write_next();
                      });
  }

  // --- ending ---
  void maybe_teardown() {
    // Needs both halves, our close written and reading finished, in whichever order they happen;
    // torn_down_ keeps a second caller from starting it again.
    if (dead_ || !close_sent_ || !reading_done_ || torn_down_) return;
    torn_down_ = true;
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->kill(); });
    } else {
      // The server closes the connection first; reading on until the peer's
      // end keeps unread bytes from turning the close into a reset.
      beast::error_code ec;
      raw_socket(stream_).shutdown(tcp::socket::shutdown_send, ec);
      drain();
    }
  }

  void drain() {
    rbuf_.clear();
    stream_.async_read_some(rbuf_.prepare(kReadChunk), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->kill();
      self->drain();
    });
  }

  void kill() {
    // Runs once. Closing the socket makes pending operations finish with an error; as their
    // handlers go, so do the references they hold, and the destructor then detaches from the hub
    // and gives back the slot.
    if (dead_) return;
    dead_ = true;
    {
      std::lock_guard lk(qmu_);
      closed_ = true;
      q_.clear();
    }
    timer_.cancel();
    beast::error_code ec;
    raw_socket(stream_).shutdown(tcp::socket::shutdown_both, ec);
    raw_socket(stream_).close(ec);
  }

  // Keep-alive while open (a ping after half the idle time without a byte
  // from the peer, the end after the other half), the deadline once closing.
  void arm_timer(std::chrono::steady_clock::duration after) {
    timer_.expires_after(after);
    // A weak reference, so an idle timer does not by itself keep a finished session alive.
    // Re-arming cancels the earlier wait, which returns on its error.
    timer_.async_wait([w = this->weak_from_this()](beast::error_code ec) {
      if (ec) return;
      if (auto self = w.lock()) self->on_timer();
    });
  }

  void on_timer() {
    if (dead_) return;
    if (close_queued_) return kill();
    // With a 60 second timeout a check runs every 30: a last byte at second 10 is noticed at 30,
    // the ping goes out at 60 and the connection ends at 90. Bytes arriving after the ping reset
    // the cycle.
    if (heard_) {
      heard_ = false;
      pinged_ = false;
    } else if (!pinged_) {
      pinged_ = true;
      send_control(ws::control_frame(ws::kPing));
    } else {
      return kill();
    }
    arm_timer(srv_.opts.ws_idle_timeout / 2);
  }

  HttpServer::Impl& srv_;
  Stream stream_;
  beast::flat_buffer rbuf_;
  std::shared_ptr<HttpServer::Impl::Slot> slot_;
  asio::steady_timer timer_;
  bool attached_ = false;

  // Strand only.
  std::string message_;  // the data message being assembled
  bool in_message_ = false, text_ = true;
  bool heard_ = false, pinged_ = false;
  std::vector<std::string> controls_;
  ws::FrameBatch batch_;  // the write in flight
  // A close runs through these in turn: close_queued_ when its frame is waiting, close_sent_ once
  // written, reading_done_ after the peer's close or a broken frame, dead_ when the socket is
  // closed.
  bool close_queued_ = false, close_sent_ = false, reading_done_ = false, torn_down_ = false, dead_ = false;

  std::mutex qmu_;
  OutQueue q_{kMaxQueuedEvents, kMaxBatch};  // a full write waiting: behind, ticks conflate
  std::atomic<bool> overflow_{false};
  bool writing_ = false;  // a write is in flight or about to start
  bool closed_ = false;   // no more frames are taken
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(HttpServer::Impl& srv, Stream&& s) : srv_(srv), stream_(std::move(s)) {}

  // Closed to make room for a newcomer while it waits for a request.
  void evict() {
    // Runs on the session's strand, since the table may call it from another connection's thread.
    // The pending read fails and the session ends with it.
    asio::post(stream_.get_executor(), [self = this->shared_from_this()] {
      beast::error_code ec;
      raw_socket(self->stream_).close(ec);
    });
  }

  void start(std::shared_ptr<HttpServer::Impl::Slot> slot) {
    slot_ = std::move(slot);
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      // Bounds the handshake only. If it fails, no operation is started and the session ends as
      // the handler is dropped.
      beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(15));
      stream_.async_handshake(asio::ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->read();
                              });
    } else {
      read();
    }
  }

 private:
  void read() {
    // Marks the connection as one that may be evicted, until on_read claims it with busy.
    srv_.table.waiting(slot_->id);
    // A parser serves one message, so each request gets a new one; buf_ stays, as it may hold the
    // start of the next request.
    parser_.emplace();
    parser_->body_limit(srv_.opts.body_limit);
    parser_->header_limit(16 * 1024);
    // A request, headers and body, arrives within the time-out or the connection goes.
    beast::get_lowest_layer(stream_).expires_after(srv_.opts.request_timeout);
    http::async_read(stream_, buf_, *parser_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof)
      return shutdown();
    if (ec == http::error::body_limit) return send_error(413, "PAYLOAD_TOO_LARGE", "Request body too large", false);
    if (ec) return send_error(400, "BAD_REQUEST", "Malformed HTTP request", false);
    if (!srv_.table.busy(slot_->id)) return shutdown();  // it made room while the request came in

    auto req = parser_->release();
    std::string target(req.target());
    std::string path = target.substr(0, target.find('?'));

    if (websocket::is_upgrade(req)) {
      if (srv_.opts.ws_path.empty() || path != srv_.opts.ws_path)
        return send_error(404, "NOT_FOUND", "No WebSocket at " + path, false);
      // An upgrade does not pass through Router::dispatch, so the host and origin checks are made
      // here as well.
      if (!req[http::field::host].empty() && !host_allowed(req[http::field::host], srv_.opts.allowed_hosts))
        return send_error(421, "MISDIRECTED_REQUEST", "This server does not answer to that host", false);
      if (!req[http::field::origin].empty() && !origin_allowed(req[http::field::origin]))
        return send_error(403, "FORBIDDEN", "Origin not allowed", false);
      std::string token;
      if (auto q = Query::parse(target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1)))
        token = q->get("token").value_or("");
      std::optional<std::int64_t> account;
      try {
        if (!token.empty() && srv_.hooks.authenticate) account = srv_.hooks.authenticate(token);
      } catch (const std::exception& e) {
        // Out here no router catches it: thrown on, it would end the server.
        std::cerr << "trading-server: token check failed on " << path << ": " << e.what() << "\n";
        return send_error(503, "UNAVAILABLE", "The token could not be checked now; try again", false);
      }
      if (!account)
        return send_error(401, "AUTH_ERROR", token.empty() ? "A token is required" : "Invalid or expired token",
                          false);
      auto key = req[http::field::sec_websocket_key];
      auto version = req[http::field::sec_websocket_version];
      // A 16-byte key is 24 characters in base64, hence the upper bound.
      if (key.empty() || key.size() > 24 || version.empty())
        return send_error(400, "BAD_REQUEST", "Missing Sec-WebSocket-Key or Sec-WebSocket-Version", false);
      if (version != "13")
        return send_error(426, "UPGRADE_REQUIRED", "Only WebSocket version 13 is spoken", false,
                          {{"Sec-WebSocket-Version", "13"}});
      // The push session keeps time with its own timer, so the stream's deadline is lifted. The
      // moves leave this session without a stream, buffer or slot; it must start nothing more.
      beast::get_lowest_layer(stream_).expires_never();
      auto ws = std::make_shared<WsSession<Stream>>(srv_, std::move(stream_), std::move(buf_), std::move(slot_));
      ws->account_id = *account;
      // Must be the form that PushHub::close_token is called with, or closing a token's
      // connections would not find this one.
      ws->token_hash = srv_.hooks.token_key ? srv_.hooks.token_key(token) : token;
      // key is a view into req, which has to live through this call.
      ws->start(key);
      return;
    }

    Response res = handle(req, target, path);
    write(req, std::move(res));
  }

  Response handle(const http::request<http::string_body>& req, const std::string& target, const std::string& path) {
    std::string origin(req[http::field::origin]);
    bool origin_ok = origin.empty() || origin_allowed(origin);
    // Set on each request, to empty as well, so an origin from an earlier request on the same
    // connection does not carry over to decorate.
    cors_origin_ = !origin.empty() && origin_ok ? origin : std::string{};
    if (req.method() == http::verb::options) {
      if (!origin_ok) return Response::error(403, "FORBIDDEN", "Origin not allowed");
      Response r = Response::empty(204);
      r.headers.emplace_back("Access-Control-Allow-Methods", kCorsAllowMethods);
      r.headers.emplace_back("Access-Control-Allow-Headers", kCorsAllowHeaders);
      r.headers.emplace_back("Access-Control-Max-Age", kCorsMaxAge);
      r.headers.emplace_back("Allow", kCorsAllowMethods);
      if (req.count("Access-Control-Request-Private-Network"))
        r.headers.emplace_back("Access-Control-Allow-Private-Network", "true");
      return r;
    }
    Request r;
    r.method = method_from(std::string(req.method_string()));
    r.target = target;
    auto decoded = url_decode(path, false);
    if (!decoded) return Response::error(400, "INVALID_FORMAT", "Malformed path");
    r.path = *decoded;
    try {
      auto qpos = target.find('?');
      r.query = parse_query(qpos == std::string::npos ? "" : target.substr(qpos + 1));
    } catch (const ApiError& e) {
      return Response::error(e);
    }
    for (const auto& f : req) {
      r.headers[lower(std::string(f.name_string()))] = std::string(f.value());
    }
    r.body_text = req.body();
    beast::error_code ec;
    auto ep = raw_socket(stream_).remote_endpoint(ec);
    if (!ec) {
      auto addr = ep.address();
      if (addr.is_v6() && addr.to_v6().is_v4_mapped()) addr = asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6());
      r.remote_ip = addr.to_string();
      r.remote_loopback = is_loopback(ep.address());
    }
    return srv_.router.dispatch(r);
  }

  template <class Body>
  void decorate(http::response<Body>& res, const Response& r) {
    res.set(http::field::server, "trading-server");
    if (!r.content_type.empty()) res.set(http::field::content_type, r.content_type);
    for (const auto& [k, v] : r.headers) res.set(k, v);
    if (!cors_origin_.empty()) {
      res.set(http::field::access_control_allow_origin, cors_origin_);
      res.set(http::field::vary, "Origin");
    }
  }

  void write(const http::request<http::string_body>& req, Response r) {
    if (!r.events.empty() && req.method() != http::verb::head) return write_events(req, std::move(r));
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), req.version());
    decorate(*res, r);
    if (req.method() != http::verb::head) res->body() = std::move(r.body);
    res->keep_alive(req.keep_alive());
    res->prepare_payload();
    bool keep = res->keep_alive();
    // res is captured because the message must outlive the write. The next read starts only after
    // it, so pipelined requests are answered in order.
    http::async_write(stream_, *res, [self = this->shared_from_this(), res, keep](beast::error_code ec, std::size_t) {
      if (ec || !keep) return self->shutdown();
      self->read();
    });
  }

  // A chunked body, one event per chunk, a short pause apart, so the reader
  // sees the answer grow. A reader that goes away ends the writing.
  struct EventWriter {
    http::response<http::empty_body> res;
    // Refers to res, so it is emplaced after res is filled and the writer stays behind a
    // shared_ptr, never copied.
    std::optional<http::response_serializer<http::empty_body>> sr;
    std::vector<std::string> events;
    std::size_t next = 0;
    std::optional<asio::steady_timer> timer;
  };

  void write_events(const http::request<http::string_body>& req, Response r) {
    auto w = std::make_shared<EventWriter>();
    w->res = http::response<http::empty_body>(static_cast<http::status>(r.status), req.version());
    decorate(w->res, r);
    w->res.keep_alive(req.keep_alive());
    w->res.chunked(true);
    w->events = std::move(r.events);
    w->sr.emplace(w->res);
    w->timer.emplace(stream_.get_executor());
    // Covers the whole stream, as no later step renews it; the 15 ms pauses alone would use up 60
    // seconds at 4000 events.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    http::async_write_header(stream_, *w->sr, [self = this->shared_from_this(), w](beast::error_code ec, std::size_t) {
      if (ec) return self->shutdown();
      self->write_event(w);
    });
  }

  void write_event(std::shared_ptr<EventWriter> w) {
    if (w->next == w->events.size()) {
      asio::async_write(stream_, http::make_chunk_last(), [self = this->shared_from_this(), w](beast::error_code ec, std::size_t) {
        if (ec || !w->res.keep_alive()) return self->shutdown();
        self->read();
      });
      return;
    }
    const std::string& e = w->events[w->next++];
    asio::async_write(stream_, http::make_chunk(asio::buffer(e)), [self = this->shared_from_this(), w](beast::error_code ec, std::size_t) {
      if (ec) return self->shutdown();
      w->timer->expires_after(std::chrono::milliseconds(kEventPauseMs));
      w->timer->async_wait([self, w](beast::error_code ec2) {
        if (ec2) return self->shutdown();
        self->write_event(w);
      });
    });
  }

  // Ends the connection once the answer is out: after a malformed or oversized request the next
  // one's start is unknown. The version is fixed at 1.1 because there may be no parsed request to
  // take it from.
  void send_error(int status, const char* code, const std::string& message, bool keep,
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
    Response r = Response::error(status, code, message);
    for (auto& h : headers) r.headers.push_back(std::move(h));
    decorate(*res, r);
    res->body() = r.body;
    res->keep_alive(keep);
    res->prepare_payload();
    http::async_write(stream_, *res, [self = this->shared_from_this(), res](beast::error_code, std::size_t) {
      self->shutdown();
    });
  }

  void shutdown() {
    beast::error_code ec;
    raw_socket(stream_).shutdown(tcp::socket::shutdown_both, ec);
  }

  HttpServer::Impl& srv_;
  Stream stream_;
  std::shared_ptr<HttpServer::Impl::Slot> slot_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string cors_origin_;
};

}  // namespace

void HttpServer::Impl::accept(tcp::acceptor& a) {
  // A strand per connection lets sessions use their own state without locks although several
  // threads may run the io_context. One accept is pending per acceptor.
  a.async_accept(asio::make_strand(ioc), [this, &a](beast::error_code ec, tcp::socket sock) {
    if (stopping) return;
    if (ec) {
      // Out of descriptors (or another failure that repeats at once): pause
      // instead of spinning, so the connections being served can finish.
      auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(100));
      // The handler holds the timer itself, which would otherwise be destroyed here and cancel the
      // wait.
      timer->async_wait([this, &a, timer](beast::error_code) {
        if (!stopping) accept(a);
      });
      return;
    }
    beast::error_code ignored;
    auto peer = sock.remote_endpoint(ignored);
    const std::string address = ignored ? std::string{} : peer.address().to_string();
    sock.set_option(tcp::no_delay(true), ignored);
    auto serve = [&](auto session) {
      using Session = typename decltype(session)::element_type;
      auto id = table.admit(address, [w = std::weak_ptr<Session>(session)] {
        if (auto s = w.lock()) s->evict();
      });
      // Over the limits the session goes unstarted: no answer costs less than one.
      if (id) session->start(std::shared_ptr<Slot>(new Slot{*this, id}));
    };
    if (ssl) {
      serve(std::make_shared<HttpSession<beast::ssl_stream<beast::tcp_stream>>>(
          *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(sock)), *ssl)));
    } else {
      serve(std::make_shared<HttpSession<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(sock))));
    }
    accept(a);
  });
}

HttpServer::HttpServer(ServerOptions opts, Router& router, PushHub& hub, WsHooks hooks)
    : impl_(std::make_unique<Impl>(std::move(opts), router, hub, std::move(hooks))) {
  // Plain HTTP unless both files are named. A file that cannot be loaded throws out of the
  // constructor.
  if (!impl_->opts.tls_cert.empty() && !impl_->opts.tls_key.empty()) {
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    impl_->ssl->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1);
    impl_->ssl->use_certificate_chain_file(impl_->opts.tls_cert);
    impl_->ssl->use_private_key_file(impl_->opts.tls_key, asio::ssl::context::pem);
  }
}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::tls() const { return impl_->ssl.has_value(); }

unsigned short HttpServer::listen() {
  auto& I = *impl_;
  auto open = [&](const tcp::endpoint& ep) {
    auto a = std::make_unique<tcp::acceptor>(I.ioc);
    a->open(ep.protocol());
    a->set_option(asio::socket_base::reuse_address(true));
    // Keeps the IPv6 listener off IPv4, so it can share the port with the IPv4 one.
    if (ep.protocol() == tcp::v6()) a->set_option(asio::ip::v6_only(true));
    a->bind(ep);
    a->listen(asio::socket_base::max_listen_connections);
    return a;
  };
  auto addr = asio::ip::make_address(I.opts.bind);
  I.acceptors.push_back(open(tcp::endpoint(addr, I.opts.port)));
  // Read back because port 0 lets the system choose; the IPv6 listener must use the same number.
  unsigned short port = I.acceptors.front()->local_endpoint().port();
  if (I.opts.bind == "127.0.0.1") {
    // "localhost" may resolve to ::1 first; answer there too when we can.
    try {
      I.acceptors.push_back(open(tcp::endpoint(asio::ip::make_address("::1"), port)));
    } catch (const std::exception&) {
    }
  }
  for (auto& a : I.acceptors) I.accept(*a);
  return port;
}

void HttpServer::run(bool handle_signals) {
  auto& I = *impl_;
  if (handle_signals) {
    I.signals.emplace(I.ioc, SIGINT, SIGTERM);
    I.signals->async_wait([this](beast::error_code ec, int) {
      if (!ec) stop();
    });
  }
  int n = std::max(1, I.opts.threads);
  // The calling thread is one of them: with 4 threads, 3 are started here and the caller runs the
  // loop too.
  for (int i = 1; i < n; ++i) I.threads.emplace_back([&I] { I.ioc.run(); });
  I.ioc.run();
  for (auto& t : I.threads)
    if (t.joinable()) t.join();
  I.threads.clear();
}

void HttpServer::stop() {
  auto& I = *impl_;
  // A signal and the destructor may both call this; only the first has an effect.
  if (I.stopping.exchange(true)) return;
  // Posted, so the acceptors are closed on a thread of the loop. Once ioc stops, run returns, and
  // handlers not yet run are destroyed with the io_context along with the sessions they hold.
  asio::post(I.ioc, [&I] {
    for (auto& a : I.acceptors) {
      beast::error_code ec;
      a->close(ec);
    }
    if (I.signals) I.signals->cancel();
    I.hub.close_all(true);
    I.ioc.stop();
  });
}

}  // namespace ts::net
