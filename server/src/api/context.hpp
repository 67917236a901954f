#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/accounts.hpp"
#include "engine/candles.hpp"
#include "engine/db.hpp"
#include "engine/feed.hpp"
#include "engine/symbols.hpp"
#include "net/hub.hpp"
#include "base/json.hpp"
#include "net/router.hpp"

namespace ts::api {

struct Config {
  unsigned short port = 0;
  std::uint64_t seed = 1;
  std::string db_path = ":memory:";
  bool test_control = false;
  double tick_rate = 0;     // 0: each symbol's own rate
  std::size_t symbols = 0;  // 0: the built-in universe
  std::string tls_cert, tls_key;
  std::string demo_password = "demo123";
  std::string update_manifest;  // file served as the update manifest, if set
  std::string update_files;     // folder whose files are served as update packages, if set
  std::string published_version = "1.5.2";  // the newest version the version check names
  int threads = 4;
  engine::SessionPolicy sessions;
  std::vector<std::string> allowed_hosts;  // Host names besides loopback
  std::string control_secret;              // test control also needs it, when set
};

// Answers of the account server that tests may change at run time.
struct VersionState {
  std::mutex mu;
  json forced;  // a VersionCheckResult to answer as it stands, or null
  std::string current_version = "1.5.2";
  std::string min_supported_version = "1.0.0";
  std::string download_url;
  std::string changelog;
  json manifest;  // update manifest to serve as it stands, or null
};

// Everything a module may use. Built once by App; outlives every module.
struct Context {
  Config config;
  std::unique_ptr<engine::Db> db;
  std::unique_ptr<engine::SymbolCatalog> symbols;
  std::unique_ptr<engine::PriceFeed> feed;
  std::unique_ptr<engine::CandleBook> candles;
  std::unique_ptr<engine::AccountStore> accounts;
  net::PushHub hub;
  net::Router router;
  VersionState version;

  std::atomic<bool> answer_pings{true};
  std::atomic<unsigned short> bound_port{0};
  bool tls = false;

  // Current status {balance, equity, margin, ...} of an account; the trading
  // engine replaces it with one that counts open positions.
  std::function<json(const engine::Account&)> account_status;

  // Wipes and reseeds everything (test control); set by App.
  std::function<void()> reset_all;

  // The address this server is reached at, as the broker directory gives it.
  std::string public_server() const;
};

}  // namespace ts::api
