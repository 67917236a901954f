// trading-server: the local trading server and account server.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <regex>
#include <string>

#include "api/app.hpp"
#include "api/ws_protocol.hpp"
#include "base/text.hpp"
#include "base/text.hpp"
#include "net/server.hpp"

namespace {

// Printed on --help and after a refused option. The defaults named here are plain text: 1024, 4096
// and 256 repeat the starting values in main, so a change there needs one here too.
const char* kUsage =
    "usage: trading-server [options]\n"
    "  --port N             listen port on 127.0.0.1 and [::1] (0: any; printed as the first line)\n"
    "  --seed N             seed of the price feed and the generated history (default 1)\n"
    "  --db PATH            SQLite database file (default: in memory)\n"
    "  --test-control       enable the loopback-only /test-control routes\n"
    "  --tick-rate R        ticks per second of every symbol (default: each symbol's own)\n"
    "  --symbols N          number of instruments (more than the built-in ones adds synthetic ones)\n"
    "  --tls-cert PATH      PEM certificate chain; with --tls-key serves https/wss only\n"
    "  --tls-key PATH       PEM private key\n"
    "  --demo-password P    password of the seeded demo traders (default demo123)\n"
    "  --update-manifest F  file served as the update manifest\n"
    "  --update-files DIR   folder whose files are served under /api/version/<app key>/files/\n"
    "  --published-version V  newest version the version check names (default 1.5.2)\n"
    "  --threads N          network threads (default 4)\n"
    "  --session-idle S     seconds a token may go unused before it expires (default 7 days)\n"
    "  --session-lifetime S seconds a token lives after sign-in (default 30 days)\n"
    "  --allow-host NAME    also answer requests whose Host is NAME (repeatable; loopback always)\n"
    "  --test-control-secret S  test control also needs header X-Test-Control-Secret: S\n"
    "  --max-connections N  open connections at most (default: what the descriptor limit allows)\n"
    "  --max-connections-per-address N  from one address at most (default 1024)\n"
    "  --max-half-open N    of those, waiting for a request at most (default 4096); the oldest makes room\n"
    "  --max-half-open-per-address N  from one address at most (default 256)\n";

// Exits with 2 for a bad command line, while a failure at run time gives 1. Being noreturn, it
// lets the callers below go on as if their check had passed.
[[noreturn]] void usage_error(const std::string& msg) {
  std::cerr << "trading-server: " << msg << "\n" << kUsage;
  std::exit(2);
}

}  // namespace

// Works in two stages: the command line is read and checked in full, then the application and its
// server are built from the result and run until the server returns. Nothing is opened or bound
// before the options have passed.
int main(int argc, char** argv) {
  // Whoever started us may stop reading our output; a write to that pipe must
  // not kill the server (sockets report their own errors).
  std::signal(SIGPIPE, SIG_IGN);
  ts::api::Config cfg;
  // Every connection is a descriptor: take what the hard limit allows, and
  // keep some for the database, logs and accepting.
  std::size_t max_connections = 4096;
  if (rlimit lim{}; getrlimit(RLIMIT_NOFILE, &lim) == 0) {
    if (lim.rlim_cur < lim.rlim_max) {
      lim.rlim_cur = lim.rlim_max;
      setrlimit(RLIMIT_NOFILE, &lim);
      // Read back because raising the limit can fail: the figure below must come from the limit in
      // force, not the one asked for.
      getrlimit(RLIMIT_NOFILE, &lim);
    }
    // A limit of 1024 gives 960 connections, while a small one of 100 gives 50, where subtracting
    // 64 would leave too few. An unlimited or unreadable limit leaves the 4096 above.
    if (lim.rlim_cur != RLIM_INFINITY)
      max_connections = std::min<std::size_t>(100'000, lim.rlim_cur > 128 ? lim.rlim_cur - 64 : lim.rlim_cur / 2);
  }
  std::size_t per_address = 1024, half_open = 4096, half_open_per_address = 256;
  // Options are taken in order, so a repeated one mostly overrides the earlier; --allow-host adds
  // to a list instead.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the value, so the loop's own step then passes it. The next argument is taken
    // whatever it looks like: in "--db --seed" the path is "--seed".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage_error(a + " needs a value");
      return argv[++i];
    };
    // Both bounds are allowed values. Checking the range here is what makes the narrowing casts
    // below lossless, as with a port of at most 65535.
    auto integer = [&](std::int64_t lo, std::int64_t hi) {
      std::string v = value();
      auto n = ts::parse_int(v);
      if (!n || *n < lo || *n > hi) usage_error(a + ": not a number from " + std::to_string(lo) + " to " + std::to_string(hi) + ": " + v);
      return *n;
    };
    if (a == "--port") cfg.port = static_cast<unsigned short>(integer(0, 65535));
    else if (a == "--seed") cfg.seed = static_cast<std::uint64_t>(integer(0, INT64_MAX));
    else if (a == "--db") cfg.db_path = value();
    else if (a == "--test-control") cfg.test_control = true;
    else if (a == "--tick-rate") {
      // Kept in a variable because the message needs the text too, and a second value() would
      // consume another argument.
      std::string v = value();
      auto n = ts::parse_number(v);
      if (!n || *n <= 0 || *n > 10000) usage_error("--tick-rate: a positive number up to 10000: " + v);
      cfg.tick_rate = *n;
    } else if (a == "--symbols") cfg.symbols = static_cast<std::size_t>(integer(1, 5000));
    else if (a == "--tls-cert") cfg.tls_cert = value();
    else if (a == "--tls-key") cfg.tls_key = value();
    else if (a == "--demo-password") cfg.demo_password = value();
    else if (a == "--update-manifest") cfg.update_manifest = value();
    else if (a == "--update-files") cfg.update_files = value();
    else if (a == "--published-version") {
      cfg.published_version = value();
      // The whole text has to match, with one to four numbers: "2" and "1.5.3" pass, "1.5.3b" and
      // "1.2.3.4.5" do not.
      if (!std::regex_match(cfg.published_version, std::regex(R"(\d+(\.\d+){0,3})")))
        usage_error("--published-version: dotted numbers, such as 1.5.3: " + cfg.published_version);
    }
    else if (a == "--threads") cfg.threads = static_cast<int>(integer(1, 64));
    else if (a == "--max-connections") max_connections = std::min<std::size_t>(max_connections, integer(1, 100'000));
    else if (a == "--max-connections-per-address") per_address = static_cast<std::size_t>(integer(1, 100'000));
    else if (a == "--max-half-open") half_open = static_cast<std::size_t>(integer(1, 100'000));
    else if (a == "--max-half-open-per-address") half_open_per_address = static_cast<std::size_t>(integer(1, 100'000));
    else if (a == "--allow-host") cfg.allowed_hosts.push_back(value());
    else if (a == "--test-control-secret") cfg.control_secret = value();
    else if (a == "--session-idle") cfg.sessions.idle_ms = integer(1, 10LL * 365 * 86400) * 1000;
    else if (a == "--session-lifetime") cfg.sessions.lifetime_ms = integer(1, 10LL * 365 * 86400) * 1000;
    else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else usage_error("unknown option " + a);
  }
  // Checked after the loop, since the two options may come in either order and only then is it
  // known whether one is absent.
  if (cfg.tls_cert.empty() != cfg.tls_key.empty()) usage_error("--tls-cert and --tls-key go together");
  if (cfg.demo_password.size() < 6) usage_error("--demo-password needs at least 6 characters");

  try {
    // Declared before the server and so destroyed after it, also when an exception unwinds: the
    // server is handed the router and hub that belong to this context.
    ts::api::App app(cfg);
    auto& ctx = app.ctx();
    ts::net::ServerOptions so;
    so.port = cfg.port;
    so.tls_cert = cfg.tls_cert;
    so.tls_key = cfg.tls_key;
    so.threads = cfg.threads;
    so.ws_path = ts::api::kWsPath;
    so.allowed_hosts = cfg.allowed_hosts;
    so.max_connections = max_connections;
    // No part may exceed its whole. With 200 connections in all, the defaults 1024, 4096 and 256
    // all become 200. The last line uses the per-address figure already capped here, so it has to
    // come after it.
    so.max_connections_per_address = std::min(per_address, max_connections);
    so.max_half_open = std::min(half_open, max_connections);
    so.max_half_open_per_address = std::min(half_open_per_address, so.max_connections_per_address);
    ts::net::HttpServer server(so, ctx.router, ctx.hub, ts::api::ws_hooks(ctx));
    // With --port 0 the number is known only once the socket is bound, so the context takes it
    // from here rather than from cfg.port, and before live work starts.
    unsigned short port = server.listen();
    ctx.bound_port = port;
    ctx.tls = server.tls();
    // The bare number goes first and is flushed at once, so a program that started the server
    // through a pipe can read the port without parsing the lines after it.
    std::cout << port << std::endl;
    std::cout << "trading-server listening on " << ctx.public_server() << " (database " << cfg.db_path
              << (cfg.test_control ? ", test control on" : "") << ")\n";
    for (const auto& d : ctx.accounts->demo_logins())
      std::cout << "demo trader: login " << d.number << " password " << d.password << " (" << d.name << ", "
                << d.role << ")\n";
    // A newline alone does not flush output to a pipe, and these lines could otherwise sit in the
    // buffer for as long as run() lasts.
    std::cout.flush();
    // Live work begins only once the port is bound, and is stopped after run() has returned. An
    // exception in between skips stop() and leaves the cleanup to the destructors.
    app.start_live();
    server.run();
    app.stop();
    std::cout << "trading-server stopped" << std::endl;
  } catch (const std::exception& e) {
    // By now app and server have been destroyed by unwinding. The message goes to the error
    // stream, so it cannot be mistaken for the port line.
    std::cerr << "trading-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
