/*
 * Builds the server's shared context and runs its life cycle. The constructor creates the
 * services, sets the router's hooks, prepares the account tables and then lets the modules add
 * tables, data and routes. Ticks flow from the feed into the candle book and out to hub channels,
 * and the candle book passes its bars to a listener that publishes them. One flag guards start and
 * stop, while a reset renews the data behind the same service objects.
 */
#include "api/app.hpp"

#include "base/time.hpp"
#include "engine/candles.hpp"

namespace ts::api {

std::string Context::public_server() const {
  unsigned short p = bound_port.load();
  if (p == 8080) return tls ? "https://localhost:8080" : "localhost:8080";
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(p);
}

namespace {
// Figures for an account with no positions: equity and free margin equal the balance, and the
// level is null because there is no margin to divide by.
json default_status(const engine::Account& a) {
  return json{{"balance", a.balance}, {"equity", a.balance},   {"margin", 0.0},         {"free_margin", a.balance},
              {"margin_level", nullptr}, {"currency", a.currency}, {"leverage", a.leverage}};
}

void add_market_topics(Context& c) {
  using net::TopicRule;
  auto* symbols = c.symbols.get();
  c.hub.add_rule("tick:", TopicRule{[symbols](std::int64_t, std::string_view rest) {
                                      return symbols->by_code(std::string(rest)) != nullptr;
                                    },
                                    true, true});
  auto bar_rule = [symbols](std::int64_t, std::string_view rest) {
    // Split at the last colon: "EURUSD:1h" gives the code "EURUSD" and the timeframe "1h". A "*"
    // stands in for a timeframe name.
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::string code(rest.substr(0, colon));
    std::string_view tf = rest.substr(colon + 1);
    return symbols->by_code(code) && (tf == "*" || engine::timeframe_index(tf));
  };
  c.hub.add_rule("ohlc:", TopicRule{bar_rule, true, true});
  c.hub.add_rule("ohlc-final:", TopicRule{bar_rule, true, false});
  for (const char* p : {"position:", "order:", "trade:", "account:metrics:", "alert:", "notification:", "positions:pnl:"})
    c.hub.add_user_topic(p);
  c.hub.add_rule("chart:", TopicRule{[](std::int64_t, std::string_view rest) { return rest.substr(0, 5) == "sync:"; },
                                     false, false});
}
}  // namespace

App::App(Config cfg, std::vector<std::unique_ptr<Module>> modules) : modules_(std::move(modules)) {
  auto& c = ctx_;
  c.config = std::move(cfg);
  c.version.current_version = c.config.published_version;
  c.db = std::make_unique<engine::Db>(c.config.db_path);
  // The catalog comes before the feed, the candle book and the account store, since all three are
  // built on it.
  c.symbols = std::make_unique<engine::SymbolCatalog>(c.config.symbols);
  // Feed and candles get the same seed and the same start time.
  std::int64_t now = now_ms();
  c.feed = std::make_unique<engine::PriceFeed>(*c.symbols, c.config.seed, now, c.config.tick_rate);
  c.candles = std::make_unique<engine::CandleBook>(*c.symbols, c.config.seed, now);
  c.accounts = std::make_unique<engine::AccountStore>(*c.db, *c.symbols, c.config.demo_password);
  c.accounts->set_session_policy(c.config.sessions);
  // Set before the modules run, so a module can put its own function in place.
  c.account_status = default_status;
  c.reset_all = [this] { reset(); };
  c.router.enable_control(c.config.test_control);
  c.router.set_control_secret(c.config.control_secret);
  c.router.set_allowed_hosts(c.config.allowed_hosts);
  auto* accounts = c.accounts.get();
  c.router.set_authenticator([accounts](const std::string& t) { return accounts->resolve(t); });
  // A full disk refuses a change; it is no fault of the server's code.
  c.router.set_error_map([](const std::exception& e) -> std::optional<net::ApiError> {
    // Other exceptions give nullopt, which leaves them unmapped.
    if (!dynamic_cast<const engine::DbUnwritable*>(&e)) return std::nullopt;
    return net::ApiError(503, "NOT_SAVED",
                         "The server could not save this (its disk is full or cannot be written), so nothing was "
                         "changed. Try again later.");
  });

  // Account tables come first because module tables may refer to them, as the assistant's
  // conversations do.
  c.accounts->migrate();
  c.accounts->seed();
  add_market_topics(c);
  wire_feed();
  // Separate passes: every module has its tables before any module seeds, and its data before any
  // adds routes.
  for (auto& m : modules_) m->migrate(c);
  for (auto& m : modules_) m->seed(c);
  for (auto& m : modules_) m->routes(c);
}

App::~App() { stop(); }

void App::wire_feed() {
  auto& c = ctx_;
  auto* hub = &c.hub;
  auto* candles = c.candles.get();
  auto* symbols = c.symbols.get();
  c.feed->subscribe([candles](const trading::Tick& t) { candles->on_tick(t); });
  c.feed->on_step([candles](std::int64_t now) { candles->on_time(now); });
  // The topics every tick and bar goes out on, named once per symbol and timeframe.
  struct SymbolTopics {
    const net::PushHub::Channel* tick;
    std::array<const net::PushHub::Channel*, engine::kTimeframes.size()> forming, closed;
  };
  // Shared by both callbacks below, so it lives on after this function. Entry k belongs to symbol
  // k of symbols->all(), so that list must keep its order and its place in memory.
  auto topics = std::make_shared<std::vector<SymbolTopics>>();
  for (const auto& s : symbols->all()) {
    SymbolTopics& st = topics->emplace_back();
    st.tick = &hub->channel("tick:" + s.code);
    for (std::size_t tf = 0; tf < engine::kTimeframes.size(); ++tf) {
      std::string bar = s.code + ":" + std::string(engine::kTimeframes[tf]);
      st.forming[tf] = &hub->channel("ohlc:" + bar);
      st.closed[tf] = &hub->channel("ohlc-final:" + bar);
    }
  }
  c.feed->subscribe([hub, symbols, topics](const trading::Tick& t) {
    const auto* s = symbols->by_id(t.symbol_id);
    if (!s) return;
    // The pointer distance from the start of the list is the index: the third symbol gives 2.
    const auto& ch = *(*topics)[static_cast<std::size_t>(s - symbols->all().data())].tick;
    // The text is built only when someone listens.
    if (hub->has_subscribers(ch)) hub->publish_text(ch, engine::tick_message(t, s->digits));
  });
  c.candles->set_listener(
      [hub, symbols, topics](const engine::SymbolSpec& s, std::size_t tf, const engine::Bar& b, bool closed) {
        const auto& st = (*topics)[static_cast<std::size_t>(&s - symbols->all().data())];
        const auto& ch = *(closed ? st.closed : st.forming)[tf];
        if (hub->has_subscribers(ch)) hub->publish_text(ch, b.push_text(closed));
      });
}

void App::start_live() {
  if (live_) return;
  live_ = true;
  // Modules start before the feed, so they are running when live ticks begin; stop goes the other
  // way.
  for (auto& m : modules_) m->start(ctx_);
  ctx_.feed->start();
}

void App::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop.
  if (!live_) return;
  live_ = false;
  ctx_.feed->stop();
  for (auto& m : modules_) m->stop(ctx_);
}

void App::reset() {
  auto& c = ctx_;
  bool was_live = live_;
  // No live ticks may arrive while tables are wiped. live_ stays as it was, since the modules are
  // reset, not stopped.
  if (was_live) c.feed->stop();
  c.hub.close_all(true);
  // Modules drop their state before the wipe, then rebuild in the constructor's order. Routes stay
  // registered.
  for (auto& m : modules_) m->reset(c);
  c.db->wipe();
  c.accounts->migrate();
  c.accounts->seed();
  for (auto& m : modules_) m->migrate(c);
  for (auto& m : modules_) m->seed(c);
  std::int64_t now = now_ms();
  c.feed->reset(now);
  c.feed->set_paused(false);
  c.candles->reset(now);
  c.answer_pings = true;
  {
    // The version fields are changed under their mutex, which is released before the feed
    // restarts.
    std::lock_guard lk(c.version.mu);
    c.version.forced = nullptr;
    c.version.manifest = nullptr;
    c.version.current_version = c.config.published_version;
    c.version.min_supported_version = "1.0.0";
    c.version.download_url.clear();
    c.version.changelog.clear();
  }
  if (was_live) c.feed->start();
}

}  // namespace ts::api
