// The trading engine inside the server: what its routes share.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "api/context.hpp"
#include "engine/trading/engine.hpp"
#include "net/http.hpp"

namespace ts::api {

// The engine's view of the server: its symbols, accounts, spreads and the feed's quotes.
class CoreMarket final : public trading::MarketView {
 public:
  explicit CoreMarket(Context& ctx);
  std::optional<trading::SymbolInfo> symbol_by_id(int64_t id) const override;
  std::optional<trading::SymbolInfo> symbol_by_code(const std::string& code) const override;
  std::optional<trading::SpreadSetting> spread(int64_t account, const std::string& code) const override;
  std::optional<trading::AccountSetup> account(int64_t id) const override;
  std::optional<trading::Tick> quote(const std::string& code) const override;
  // Forgets the spreads read so far (a reset).
  void forget();

 private:
  static std::optional<trading::SymbolInfo> info(const engine::SymbolSpec* s);
  Context& ctx_;
  mutable std::mutex mu_;
  mutable std::map<std::pair<int64_t, std::string>, std::optional<trading::SpreadSetting>> spreads_;
};

struct TradingService {
  std::unique_ptr<trading::MarketView> market;
  std::unique_ptr<trading::EventSink> sink;
  std::unique_ptr<trading::Store> store;
  trading::SystemClock clock;
  std::unique_ptr<trading::Engine> engine;
};

// Runs an engine call, turning its refusals into the server's error answers.
template <class F>
net::Response engine_call(F&& f) {
  try {
    return f();
  } catch (const trading::EngineError& e) {
    const char* code = e.status == 422 ? "VALIDATION_ERROR"
                       : e.status == 403 ? "INSUFFICIENT_PERMISSIONS"
                       : e.status == 404 ? "NOT_FOUND"
                       : e.status == 503 ? "NOT_SAVED"
                                         : "BAD_REQUEST";
    throw net::ApiError(e.status, code, e.what(), e.errors.empty() ? json(nullptr) : e.errors);
  }
}

// 403 unless the signed-in account's roles allow `action` on `object`.
void require_permission(Context& ctx, const net::Request& req, const char* action, const char* object);
// The request's query as the engine reads it; refuses one naming another account.
const Query& engine_query(const net::Request& req);
// The JSON body, or an empty object for a request without one.
const json& body_or_empty(const net::Request& req);

void add_order_routes(Context& ctx, TradingService& svc);
void add_position_routes(Context& ctx, TradingService& svc);
void add_alert_routes(Context& ctx, TradingService& svc);

}  // namespace ts::api
