// Records and collaborator interfaces of the trading engine. The engine takes
// prices, spreads and symbols from the server through these interfaces and
// hands every push to an EventSink, so it runs without any networking.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/query.hpp"

namespace ts::trading {

using ts::json;

enum Side : int { kBuy = 0, kSell = 1 };
enum OrderType : int { kMarket = 0, kLimit = 1, kStop = 2, kStopLimit = 3 };

struct SymbolInfo {
  int64_t id = 0;
  std::string code;
  std::string name;
  int digits = 5;
  double contract_size = 100000;
  double volume_min = 0.01;
  double volume_max = 100;
  double volume_step = 0.01;
  std::string base_currency, quote_currency;  // prices are quote currency per unit of base
};

// Account spread as the spreads route reports it: points and the share put on
// the bid side (0..1).
struct SpreadSetting {
  double points = 0;
  double balance = 0.5;
};

// A price of a symbol at a moment: a quote of the feed, or a price of a
// simulator session.
struct Tick {
  int64_t symbol_id = 0;
  std::string code;
  double bid = 0;
  double ask = 0;
  double mid = 0;            // between bid and ask, or the last price when the tick carries no bid/ask
  double spread = 0;         // points the tick itself carries
  double spread_balance = 0.5;
  double volume = 0;
  int64_t ts = 0;            // epoch ms
};

struct AccountSetup {
  int64_t id = 0;
  double balance = 10000;
  double leverage = 100;
  std::string currency = "USD";
};

class MarketView {
 public:
  virtual ~MarketView() = default;
  virtual std::optional<SymbolInfo> symbol_by_id(int64_t id) const = 0;
  virtual std::optional<SymbolInfo> symbol_by_code(const std::string& code) const = 0;
  virtual std::optional<SpreadSetting> spread(int64_t account_id, const std::string& code) const = 0;
  // Opening figures of an account the engine has not seen yet; nothing for an
  // unknown account.
  virtual std::optional<AccountSetup> account(int64_t account_id) const = 0;
  // The feed's current quote of a symbol, for when the engine has seen no
  // tick of it yet (start, reset).
  virtual std::optional<Tick> quote(const std::string& /*code*/) const { return std::nullopt; }
};

// A push's data as JSON text, written once and shared by all who pass it on.
using PushText = std::shared_ptr<const std::string>;
inline PushText push_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called in event order: under the engine's lock or, with a store, once
  // what it tells of is saved. Must not block.
  virtual void publish_text(int64_t account_id, const std::string& topic, PushText data) = 0;
  void publish(int64_t account_id, const std::string& topic, const json& data) {
    publish_text(account_id, topic, push_text(data.dump(-1, ' ', false, json::error_handler_t::replace)));
  }
  // Accounts that have at least one live connection (P&L stream and pings).
  virtual std::vector<int64_t> online_accounts() const = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t now_ms() const = 0;
};

class SystemClock final : public Clock {
 public:
  int64_t now_ms() const override;
};

// A refused request: HTTP status, a message for the trader and optional
// per-field errors ({field, message}).
struct EngineError : std::runtime_error {
  int status;
  json errors;
  EngineError(int s, const std::string& msg, json errs = json::array())
      : std::runtime_error(msg), status(s), errors(std::move(errs)) {}
};

}  // namespace ts::trading
