// The trading module: builds the engine over the core's symbols, accounts,
// spreads, price feed, push hub and database, and registers its routes.
#include "api/trading.hpp"

#include <iostream>
#include <map>
#include <mutex>

#include "api/modules.hpp"

namespace ts::api {
namespace {

// Carries what the engine publishes to the push hub and tells the engine which accounts are
// connected. It keeps a reference, so the context must outlive it.
class HubSink final : public trading::EventSink {
 public:
  explicit HubSink(Context& ctx) : ctx_(ctx) {}
  // rfind with position 0 can match only at the very start, which makes it a prefix test.
  // "positions:pnl:7" goes to the account's connections, and other topics go to their subscribers.
  void publish_text(int64_t account, const std::string& topic, trading::PushText data) override {
    // The P&L stream reaches every connection of the account, subscribed or not.
    if (topic.rfind("positions:pnl:", 0) == 0) ctx_.hub.publish_text_to_account(account, topic, *data);
    else ctx_.hub.publish_text(topic, *data);
  }
  std::vector<int64_t> online_accounts() const override { return ctx_.hub.online_accounts(); }

 private:
  Context& ctx_;
};

// Owns the engine and ties it to the feed. routes() fills the service, start() subscribes to ticks
// and steps, and stop() undoes that, so they have to run in this order.
class TradingModule final : public Module {
 public:
  std::string name() const override { return "trading"; }

  void migrate(Context& ctx) override { ctx.db->migrate("trading", trading::Store::schema()); }

  void routes(Context& ctx) override {
    svc_.market = std::make_unique<CoreMarket>(ctx);
    svc_.sink = std::make_unique<HubSink>(ctx);
    svc_.store = std::make_unique<trading::DbStore>(*ctx.db, true);
    // Built last, because it takes references to the market, the sink and the clock and a pointer
    // to the store.
    svc_.engine = std::make_unique<trading::Engine>(*svc_.market, *svc_.sink, svc_.clock, svc_.store.get());
    auto* eng = svc_.engine.get();
    // The status function set before is kept and answers for accounts the engine refuses. Only an
    // EngineError leads there; other exceptions reach the caller.
    auto fallback = ctx.account_status;
    ctx.account_status = [eng, fallback](const engine::Account& a) {
      try {
        json m = eng->account_metrics(a.id);
        m.erase("timestamp");
        return m;
      } catch (const trading::EngineError&) {
        return fallback(a);
      }
    };
    add_order_routes(ctx, svc_);
    add_position_routes(ctx, svc_);
    add_alert_routes(ctx, svc_);
  }

  void start(Context& ctx) override {
    auto* eng = svc_.engine.get();
    tick_sub_ = ctx.feed->subscribe([eng](const trading::Tick& t) {
      // A failure here must not reach the feed's thread.
      try {
        eng->on_tick(t);
      } catch (const std::exception& e) {
        std::cerr << "trading: tick " << t.code << ": " << e.what() << "\n";
      }
    });
    // Ticks only feed the engine as they come; pump() runs once for each step of the feed. As with
    // ticks, a failure is logged and stays out of the feed.
    step_sub_ = ctx.feed->on_step([eng](std::int64_t) {
      try {
        eng->pump();
      } catch (const std::exception& e) {
        std::cerr << "trading: " << e.what() << "\n";
      }
    });
  }

  void reset(Context&) override {
    svc_.engine->reset();
    // The cast holds because routes() put a CoreMarket there; forget() belongs to that class and
    // is not reachable through the MarketView pointer.
    static_cast<CoreMarket*>(svc_.market.get())->forget();
  }

  // Unsubscribes before the last pump and drain, so these work on what has already arrived. Zeroed
  // ids mean "not subscribed", which keeps a second stop() from unsubscribing again.
  void stop(Context& ctx) override {
    if (tick_sub_) ctx.feed->unsubscribe(tick_sub_);
    if (step_sub_) ctx.feed->unsubscribe(step_sub_);
    tick_sub_ = step_sub_ = 0;
    try {
      svc_.engine->pump();  // what the last ticks changed
      svc_.engine->drain();
    } catch (const std::exception& e) {
      std::cerr << "trading: " << e.what() << "\n";
    }
  }

 private:
  TradingService svc_;
  int tick_sub_ = 0, step_sub_ = 0;
};

}  // namespace

CoreMarket::CoreMarket(Context& ctx) : ctx_(ctx) {}

std::optional<trading::SymbolInfo> CoreMarket::symbol_by_id(int64_t id) const { return info(ctx_.symbols->by_id(id)); }
std::optional<trading::SymbolInfo> CoreMarket::symbol_by_code(const std::string& code) const {
  return info(ctx_.symbols->by_code(code));
}
std::optional<trading::SpreadSetting> CoreMarket::spread(int64_t account, const std::string& code) const {
  // Spreads are fixed per account while the server runs; ticks ask for them often.
  std::lock_guard lock(mu_);
  // The lock is held over the account lookup too, so two threads missing the same key do not both
  // read it. A pair without a spread is stored as an empty value, so it is looked up once as well.
  auto key = std::make_pair(account, code);
  auto it = spreads_.find(key);
  if (it == spreads_.end()) {
    std::optional<trading::SpreadSetting> s;
    if (auto sp = ctx_.accounts->spread(account, code)) s = sp->setting();
    it = spreads_.emplace(key, s).first;
  }
  return it->second;
}
std::optional<trading::AccountSetup> CoreMarket::account(int64_t id) const {
  auto a = ctx_.accounts->get(id);
  if (!a) return std::nullopt;
  return trading::AccountSetup{a->id, a->balance, static_cast<double>(a->leverage), a->currency};
}
std::optional<trading::Tick> CoreMarket::quote(const std::string& code) const {
  auto q = ctx_.feed->quote(code);
  if (!q) return std::nullopt;
  trading::Tick t;
  t.code = code;
  t.bid = q->bid;
  t.ask = q->ask;
  t.mid = (q->bid + q->ask) / 2;
  t.ts = q->ts;
  return t;
}
void CoreMarket::forget() {
  std::lock_guard lock(mu_);
  spreads_.clear();
}
// The values are passed by position, so their order must follow SymbolInfo. A null spec, for an
// unknown symbol, becomes an empty result.
std::optional<trading::SymbolInfo> CoreMarket::info(const engine::SymbolSpec* s) {
  if (!s) return std::nullopt;
  return trading::SymbolInfo{s->id, s->code, s->display_name, s->digits, s->contract_size,
                             s->volume_min, s->volume_max, s->volume_step, s->base_currency, s->quote_currency};
}

void require_permission(Context& ctx, const net::Request& req, const char* action, const char* object) {
  if (!ctx.accounts->can(req.account_id(), action, object))
    throw net::forbidden(std::string("This account may not ") + action + " " + object);
}

// The result refers into the request and is valid only as long as the request is.
const Query& engine_query(const net::Request& req) {
  try {
    trading::check_own_account(req.account_id(), req.query);
  } catch (const trading::EngineError& e) {
    throw net::ApiError(e.status, e.status == 403 ? "INSUFFICIENT_PERMISSIONS" : "VALIDATION_ERROR", e.what());
  }
  return req.query;
}

const json& body_or_empty(const net::Request& req) {
  // Static, so that the returned reference stays valid after the call.
  static const json empty = json::object();
  return req.has_body() ? req.body() : empty;
}

std::unique_ptr<Module> make_trading_module() { return std::make_unique<TradingModule>(); }

}  // namespace ts::api
