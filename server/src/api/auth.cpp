// Sign-in, sign-out, the current account and its permissions.
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include "api/modules.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;
using net::RouteOptions;

// Login hands out a token, and the handlers that end sessions work in two steps: accounts revokes
// the token, then hub closes the push sockets opened with it. A watcher thread runs beside the
// handlers and closes sockets whose token ended in some other way, such as by expiry. start()
// launches that thread, and stop() has to run before the object is destroyed, because destroying a
// std::thread that is still joinable ends the process.
class AuthModule : public Module {
 public:
  std::string name() const override { return "auth"; }

  // Failures count per address, and every client of a test run shares one.
  void reset(Context&) override {
    by_login_.clear();
    by_address_.clear();
  }

  void start(Context& c) override {
    // The thread keeps a reference to c, so the context must outlive it until stop() has joined.
    watcher_ = std::thread([this, &c] {
      std::unique_lock lk(watch_mu_);
      // wait_for returns the predicate's value: false after a second without a stop, which runs
      // one pass, and true once stopping_ is set, which ends the loop.
      while (!watch_cv_.wait_for(lk, kWatchEvery, [this] { return stopping_; })) {
        // The mutex is released during the pass, so stop() can set the flag without waiting for
        // storage or socket work.
        lk.unlock();
        watch(c);
        lk.lock();
      }
    });
  }

  void stop(Context& c) override {
    {
      // Setting the flag under the mutex means the watcher can't miss the notify between testing
      // stopping_ and going to sleep.
      std::lock_guard lk(watch_mu_);
      stopping_ = true;
    }
    watch_cv_.notify_all();
    // The join lets a running pass finish, so the last save below doesn't overlap the watcher's
    // own. joinable() is false if start() never ran.
    if (watcher_.joinable()) watcher_.join();
    c.accounts->save_revocations();
  }

  void routes(Context& c) override {
    auto app = c.router.api();
    // The handlers copy these raw pointers, so the store and the hub must live as long as the
    // routes can be called.
    auto* accounts = c.accounts.get();
    auto* hub = &c.hub;

    // The one route here registered with auth off, since the caller has no token yet. Checks run
    // from cheap to costly: header, fields, size of meta, throttle, then the password.
    app.post("/auth/login", [this, accounts, hub](Request& req) {
      if (req.header("x-app-variant") != "trader")
        throw net::bad_request("Header X-App-Variant must be \"trader\"", "AUTH_ERROR");
      const json& b = req.body();
      const Fields f = net::fields(b);
      auto login = f.text_or_whole("login");
      auto password = f.text_or_whole("password");
      // Both fields are checked before throwing, so a client that left out both hears of both at
      // once.
      json errors = json::array();
      if (!login || login->empty()) errors.push_back({{"field", "login"}, {"message", "is required"}});
      if (!password || password->empty()) errors.push_back({{"field", "password"}, {"message", "is required"}});
      if (!errors.empty()) throw net::validation_failed(errors, "Login and password are required");
      if (f.object("meta").dump().size() > kMaxMetaBytes)
        throw net::validation_failed(json::array({{{"field", "meta"}, {"message", "is too large"}}}),
                                     "Field 'meta' must be at most " + std::to_string(kMaxMetaBytes) + " bytes of JSON");
      const std::int64_t now = accounts->now();
      // A login's failures count only where they come from: account numbers
      // are easy to guess, and a key per login alone would let anyone keep
      // its owner out.
      const std::string by_login = req.remote_ip + " " + *login, by_address = req.remote_ip;
      // The longer of the two waits decides. Returning here skips the password check and records
      // no failure, so retrying during a wait doesn't add to either count.
      if (auto wait = std::max(by_login_.wait_ms(by_login, now), by_address_.wait_ms(by_address, now)); wait > 0)
        return too_many_failures(wait);
      auto acc = accounts->check_password(*login, *password);
      if (!acc) {
        by_login_.failed(by_login, now);
        by_address_.failed(by_address, now);
        throw net::ApiError(401, "INVALID_CREDENTIALS", "Invalid login or password");
      }
      // The address throttle isn't told of the success, so signing in to one account doesn't wipe
      // the failures made on others from the same address. A correct password for an inactive
      // account also counts as a success and then gets 403.
      by_login_.succeeded(by_login);
      if (acc->state != "active") throw net::ApiError(403, "ACCOUNT_DISABLED", "This account is not active");
      json meta = f.object("meta");
      if (auto server = f.text("server")) meta["server"] = *server;
      // Written after the client's meta is copied, so a client that sends its own ip_seen has it
      // overwritten.
      meta["ip_seen"] = req.remote_ip;
      // issue_token fills this with the hashes of tokens it revoked, and their sockets are closed
      // before the reply.
      std::vector<std::string> revoked;
      std::string token = accounts->issue_token(acc->id, meta, &revoked);
      for (auto& h : revoked) hub->close_token(h);
      return Response::data({{"account", acc->to_json()},
                             {"token", token},
                             {"roles", accounts->roles(acc->id)},
                             {"permissions", accounts->permissions(acc->id)},
                             {"logged_with", "trader"}});
    }, RouteOptions{.auth = false});

    app.post("/auth/logout", [accounts, hub](Request& req) {
      auto done = accounts->revoke(req.token);
      // The hub knows sockets by token hash, not by the token itself. The close comes before the
      // saved check, so the socket goes even when the reply is 503.
      hub->close_token(engine::AccountStore::hash_token(req.token));
      if (!done.saved) throw not_saved("Signed out");
      return Response::data({{"message", "Logged out"}});
    });

    app.post("/auth/logout-all", [accounts, hub](Request& req) {
      // Keeping no token: the caller's own session is among those revoked.
      auto done = accounts->revoke_all(req.account_id());
      hub->close_account(req.account_id());
      if (!done.saved) throw not_saved("Signed out everywhere");
      return Response::data({{"message", "Logged out everywhere"}, {"revoked", done.hashes.size()}});
    });

    app.post("/auth/logout-others", [accounts, hub](Request& req) {
      // Passing the caller's token spares it. Sockets are therefore closed hash by hash, as
      // close_account would drop the caller's too.
      auto done = accounts->revoke_all(req.account_id(), req.token);
      for (auto& h : done.hashes) hub->close_token(h);
      if (!done.saved) throw not_saved("The other sessions are closed");
      return Response::data({{"message", "Other sessions closed"}, {"revoked", done.hashes.size()}});
    });

    app.get("/auth/me", [accounts](Request& req) {
      auto acc = accounts->get(req.account_id());
      if (!acc) throw net::unauthorized();
      return Response::data({{"account", acc->to_json()},
                             {"roles", accounts->roles(acc->id)},
                             {"permissions", accounts->permissions(acc->id)}});
    });

    app.get("/accounts/{id}/permissions", [accounts](Request& req) {
      std::int64_t id = req.param_int("id");
      // Compared before any lookup, so the answer for a foreign id doesn't tell whether that
      // account exists.
      if (id != req.account_id()) throw net::forbidden();
      return Response::data({{"roles", accounts->roles(id)}, {"permissions", accounts->permissions(id)}});
    });
  }

 private:
  static constexpr std::size_t kMaxMetaBytes = 4096;
  static constexpr auto kWatchEvery = std::chrono::seconds(1);

  // A sign-out the storage refused still holds: the client hears both.
  static net::ApiError not_saved(const std::string& what) {
    return net::ApiError(503, "NOT_SAVED",
                         what + ", but the server could not save it (its disk is full or cannot be written). "
                                "It holds while the server runs and is saved as soon as the disk allows.");
  }

  // Once a second: push sockets whose token no longer signs in (expired,
  // revoked, account disabled) are closed, and refused revocations retried.
  static void watch(Context& c) {
    // An exception leaving a thread function would end the process. Caught here, it costs the rest
    // of this pass, and the next one starts afresh.
    try {
      c.accounts->save_revocations();
      for (const auto& h : c.hub.token_hashes())
        if (!c.accounts->session_alive(h)) c.hub.close_token(h);
    } catch (const std::exception& e) {
      std::cerr << "trading-server: session watch failed: " << e.what() << "\n";
    }
  }

  static Response too_many_failures(std::int64_t wait_ms) {
    // Rounds up, so 1 ms gives 1 s, 1500 ms gives 2 s and 2000 ms stays 2 s. Rounding down would
    // tell a client with under a second left to retry after 0 s.
    const std::int64_t seconds = (wait_ms + 999) / 1000;
    Response r = Response::error(429, "TOO_MANY_ATTEMPTS",
                                 "Too many failed logins: try again in " + std::to_string(seconds) + " s");
    r.headers.emplace_back("Retry-After", std::to_string(seconds));
    return r;
  }

  // Per login from one address a few tries, per address (many logins behind one) more.
  engine::LoginThrottle by_login_{5};
  engine::LoginThrottle by_address_{20};

  std::thread watcher_;
  // Guards stopping_, which the watcher reads and stop() writes.
  std::mutex watch_mu_;
  std::condition_variable watch_cv_;
  bool stopping_ = false;
};
}  // namespace

std::unique_ptr<Module> make_auth_module() { return std::make_unique<AuthModule>(); }

}  // namespace ts::api
