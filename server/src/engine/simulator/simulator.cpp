/*
 * Plays historical bars through a trading engine of its own for each session, either flat out as a
 * backtest or at wall-clock pace as a replay. A session is created with its bars loaded, gets its
 * Book (engine, market, clock and sink in one) at the first run, and loses it again in release
 * when it ends. The driver thread calls step, which leads through play_until, play_point and
 * move_to to the engine's on_tick; what the engine publishes comes back through Book::publish_text
 * and becomes session events. emit collects those events and flush sends them as one batch. mu_
 * guards the sessions, and owners_mu_ is taken after it.
 */
#include "engine/simulator/simulator.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <random>

#include "base/fields.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/trading/engine.hpp"
#include "engine/trading/pricing.hpp"
#include "engine/trading/requests.hpp"
#include "engine/trading/values.hpp"

namespace ts::sim {

namespace {

using trading::EngineError;
using trading::field_error;
using trading::money;
using trading::round_to;

struct Tf {
  const char* name;
  const char* book;  // the candle book's timeframe
};
// A session's tf is an index into this table, taken from the list of codes in create; both must
// keep the same order.
constexpr Tf kTimeframes[] = {{"M1", "1m"}, {"M5", "5m"}, {"M15", "15m"}, {"H1", "1h"}, {"H4", "4h"}, {"D1", "1d"}};

const char* side_name(int side) { return side == trading::kBuy ? "buy" : "sell"; }

std::string range_text(double lo, double hi) {
  return std::isinf(hi) ? "must be at least " + trading::decimal_text(lo)
                        : "must be from " + trading::decimal_text(lo) + " to " + trading::decimal_text(hi);
}

// A number field within [lo, hi]; none when absent.
std::optional<double> read_number(const Fields& f, const char* field, double lo, double hi) {
  auto v = f.number(field);
  // Both bounds are inclusive, so a field that must be strictly above its lower bound needs a
  // check of its own, as initial_balance has.
  if (v && (*v < lo || *v > hi)) field_error(field, std::string(field) + " " + range_text(lo, hi), range_text(lo, hi));
  return v;
}

// Numbers left out keep the defaults of Settings. The hedging mode, the commission type and the
// swap switch are assigned in either case, so leaving them out means netting, fixed and off.
Settings read_settings(const json& body) {
  const Fields s = trading::fields(body);
  Settings st;
  if (auto v = read_number(s, "initial_balance", 0, INFINITY)) st.initial_balance = *v;
  // Also checks the default, and turns away the 0 that the range above lets through: metrics
  // divides by this balance to get the return in percent.
  if (!(st.initial_balance > 0)) field_error("initial_balance", "initial_balance must be above 0", "must be above 0");
  if (auto v = s.integer("leverage")) {
    if (*v < 1 || *v > 1000) field_error("leverage", "leverage must be from 1 to 1000", "must be from 1 to 1000");
    st.leverage = static_cast<int>(*v);
  }
  const Fields f = trading::fields(s.object("fill_config"));
  trading::within("fill_config", [&] {
    if (auto v = read_number(f, "spread", 0, 10000)) st.spread = *v;
    if (auto v = read_number(f, "slippage", 0, 10000)) st.slippage = *v;
    if (auto v = read_number(f, "latency_ms", 0, 3'600'000)) st.latency_ms = static_cast<int64_t>(*v);
  });
  const Fields r = trading::fields(s.object("risk_rules"));
  trading::within("risk_rules", [&] {
    if (auto v = read_number(r, "margin_call", 0, 10000)) st.margin_call = *v;
    if (auto v = read_number(r, "stop_out", 0, 10000)) st.stop_out = *v;
  });
  // code gives the position of the matched word in the list, so 1 stands for "hedging" here and
  // for "percentage" below.
  st.hedging = s.code("hedging_mode", {"netting", "hedging"}).value_or(0) == 1;
  const Fields c = trading::fields(s.object("commission_config"));
  trading::within("commission_config", [&] {
    st.commission_percent = c.code("type", {"fixed", "percentage"}).value_or(0) == 1;
    if (auto v = read_number(c, "value", 0, 1e9)) st.commission = *v;
  });
  const Fields swap = trading::fields(s.object("swap_config"));
  trading::within("swap_config", [&] { st.swap = swap.flag("enabled").value_or(false); });
  return st;
}

// A session id shaped like a UUID (version 4), from the system's random source:
// ids must not repeat across runs, whatever the feed's seed.
std::string random_id() {
  // Shared by all calls; create calls this with mu_ held, which keeps two threads from drawing at
  // once.
  static std::random_device source;
  static const char* digits = "0123456789abcdef";
  std::string s;
  uint32_t bits = 0;
  // One 32-bit draw supplies eight hex digits, four bits each, so an id takes four draws.
  for (int i = 0, left = 0; i < 32; ++i, --left) {
    if (left == 0) {
      bits = source();
      left = 8;
    }
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    int d = static_cast<int>(bits & 15);
    bits >>= 4;
    // Digit 12 is the version and digit 16 the variant, whose two top bits are fixed: a drawn 14
    // becomes 8 + 2 = 10, written as "a".
    if (i == 12) d = 4;
    if (i == 16) d = 8 + (d & 3);
    s += digits[d];
  }
  return s;
}

// A missing name yields a shared null instead of an exception, so callers can compare it or test
// its type directly. The reference to a found member lives only as long as j does.
const json& member(const json& j, const char* name) {
  static const json none;
  auto it = j.find(name);
  return it == j.end() ? none : *it;
}
double num(const json& j, const char* name) {
  const json& v = member(j, name);
  return v.is_number() ? v.get<double>() : 0;
}

}  // namespace

// Uses the same names and nesting that read_settings reads.
json Settings::to_json() const {
  return json{{"initial_balance", initial_balance},
              {"leverage", leverage},
              {"fill_config", {{"spread", spread}, {"slippage", slippage}, {"latency_ms", latency_ms}}},
              {"risk_rules", {{"margin_call", margin_call}, {"stop_out", stop_out}}},
              {"hedging_mode", hedging ? "hedging" : "netting"},
              {"commission_config", {{"type", commission_percent ? "percentage" : "fixed"}, {"value", commission}}},
              {"swap_config", {{"enabled", swap}}}};
}

// The state of one session, guarded by mu_ once it is in sessions_. Its status goes from created
// to running, back and forth between running and paused, and ends as finished or failed. The
// orders, closed trades and final figures outlive the book, so an ended session can still be
// queried.
struct Simulator::Session {
  std::string id;
  // Creation order, by which list puts the newest first; the random ids carry no order.
  int64_t seq = 0;
  int64_t account = 0;
  std::string mode, status = "created", data_mode = "candles", currency = "USD";
  trading::SymbolInfo symbol;
  std::size_t tf = 0;  // index into kTimeframes
  int64_t bar_ms = 0;
  int64_t from = 0, to = 0, created_at = 0, started_at = 0, finished_at = 0;
  Settings st;
  double speed = 1;
  std::string error;

  std::vector<engine::Bar> bars;
  // Kept apart from bars because release empties that vector while progress and session_json still
  // need the count.
  std::size_t bars_total = 0;
  std::size_t per_bar = 1;  // price points per bar: 1 plays a bar's whole path at once
  // The point to be played next; next_point returns to 0 when next_bar moves on.
  std::size_t next_bar = 0, next_point = 0;
  // The simulated time told to clients, empty until the first price. A bar's close sets it to the
  // end of the bar, while clock stays at the last tick.
  std::optional<int64_t> time_sim;

  bool has_price = false;
  double mid = 0;
  int64_t clock = 0;  // simulated time as the engine reads it

  std::unique_ptr<Book> book;  // the trading; gone once the session has ended
  // The engine's figures as release found them, for metrics after the book is gone.
  std::optional<trading::Engine::Figures> final;
  std::vector<Order> orders;
  // Also goes to the engine as client_order_id, by which Book::order finds the order again.
  // Counting from 1 leaves 0 free for text that is not a number.
  int64_t next_order = 1;
  std::size_t queued = 0;  // market orders waiting for their latency
  std::vector<json> closed;  // closed trades as told, oldest first
  // What closes of a position already told of its net result and charges.
  struct Told {
    double profit = 0, commission = 0, swap = 0;
  };
  // By position id. The engine reports running totals for a position, so each partial close is
  // told as the difference from what is recorded here.
  std::map<int64_t, Told> told;
  std::string close_reason;  // set while the simulator itself closes
  double peak_equity = 0, max_drawdown = 0, max_drawdown_pct = 0;

  // Far enough back that the first push is due at once, yet halved so that now minus this value
  // cannot overflow.
  int64_t last_push = INT64_MIN / 2;
  // Where playback stood at wall time anchor_wall; replay_target counts on from this pair.
  double anchor_pos = 0;
  int64_t anchor_wall = 0;
  json frame = json::array();

  // Bars played, with the part of the current one as a fraction: next_bar 3 and next_point 5 of 10
  // give 3.5.
  double position() const {
    return static_cast<double>(next_bar) + static_cast<double>(next_point) / static_cast<double>(per_bar);
  }
  double progress() const {
    if (bars_total == 0) return status == "finished" ? 100 : 0;
    // For example, 25 of 200 bars played give 12.5.
    return std::min(100.0, round_to(position() / static_cast<double>(bars_total) * 100, 2));
  }
  bool running() const { return status == "running"; }
  std::optional<trading::SpreadSetting> spread() const {
    if (!(st.spread > 0)) return std::nullopt;
    return trading::SpreadSetting{st.spread, 0.5};
  }
  // Carries the middle price without bid or ask; effective_prices derives both sides from it and
  // the session's spread.
  trading::Tick tick_at(double m) const {
    trading::Tick t;
    t.code = symbol.code;
    t.mid = m;
    t.ts = clock;
    return t;
  }
  trading::EffectivePrices quote() const { return trading::effective_prices(tick_at(mid), spread()); }
  // The pointer is good only until orders grows, since push_back may move the elements.
  Order* order(int64_t id) {
    for (auto& o : orders)
      if (o.id == id) return &o;
    return nullptr;
  }
};

// The engine of a session with its ports: the session's market, its sink and
// its clock. Its pushes become the session's events.
struct Simulator::Book final : trading::MarketView, trading::EventSink, trading::Clock {
  // Both are references, and the session owns this book, so a session must stay at its address;
  // sessions_ therefore holds them by unique_ptr.
  Simulator& sim;
  Session& s;
  // The live quotes of the crosses that value the session's prices in its
  // account's currency, as they were when the session started.
  std::map<std::string, trading::Tick> rates;
  // Declared after sim, s and rates, so those are already built when the constructor passes *this
  // to the engine as its ports.
  trading::Engine engine;
  json closing;            // the position record a close is telling of
  std::string last_reason;  // of the last closing order

  // Static because it runs in the constructor's initializer list. The conditional picks which of
  // the two commission fields gets the value; the other keeps its default.
  static trading::EngineSettings rules(const Settings& st) {
    trading::EngineSettings e;
    e.stop_out_level = st.stop_out;
    e.margin_call_level = st.margin_call;
    e.netting = !st.hedging;
    (st.commission_percent ? e.commission_percent : e.commission_per_lot) = st.commission;
    e.swap_per_night = st.swap ? kSwapPerNight : 0;
    e.slippage_points = st.slippage;
    return e;
  }

  Book(Simulator& sim, Session& s) : sim(sim), s(s), engine(*this, *this, *this, nullptr, rules(s.st)) {
    for (int p = 0; p < trading::kRatePairs; ++p) {
      const auto [base, quote] = trading::rate_pair(trading::RatePair(p), s.symbol.quote_currency, s.currency);
      const std::string code = base + quote;
      // The session's own symbol is priced by the simulation, and a currency needs no rate against
      // itself. A pair without a live quote simply gets no entry in rates.
      if (code == s.symbol.code || base == quote) continue;
      if (auto t = sim.live_.quote(code)) rates[code] = *t;
    }
  }

  // ---- market
  std::optional<trading::SymbolInfo> symbol_by_id(int64_t id) const override { return sim.live_.symbol_by_id(id); }
  std::optional<trading::SymbolInfo> symbol_by_code(const std::string& code) const override {
    return sim.live_.symbol_by_code(code);
  }
  // The configured spread belongs to the session's symbol; the crosses used for valuation get
  // none.
  std::optional<trading::SpreadSetting> spread(int64_t, const std::string& code) const override {
    return code == s.symbol.code ? s.spread() : std::nullopt;
  }
  // The engine trades a simulated account that takes its balance and leverage from the settings
  // and shares just the id and currency with the live one.
  std::optional<trading::AccountSetup> account(int64_t id) const override {
    return trading::AccountSetup{id, s.st.initial_balance, static_cast<double>(s.st.leverage), s.currency};
  }
  std::optional<trading::Tick> quote(const std::string& code) const override {
    // No quote exists before the first played point, even though the session may already be
    // running.
    if (code == s.symbol.code) return s.has_price ? std::optional(s.tick_at(s.mid)) : std::nullopt;
    auto it = rates.find(code);
    if (it == rates.end()) return std::nullopt;
    return it->second;
  }
  // ---- clock
  int64_t now_ms() const override { return s.clock; }
  // ---- sink
  std::vector<int64_t> online_accounts() const override { return {}; }
  // Called back from inside engine calls that the simulator makes with mu_ held, so the handlers
  // below change the session and emit without locking.
  void publish_text(int64_t, const std::string& topic, trading::PushText text) override {
    if (topic.rfind("order:", 0) == 0) order(json::parse(*text));
    else if (topic.rfind("position:", 0) == 0) position(json::parse(*text));
    else if (topic.rfind("trade:", 0) == 0) trade(json::parse(*text));
    // Account figures and P&L snapshots: the simulator sends its own at its pace.
  }

  void order(const json& o) {
    // The order that closes a position is not one the client placed; just its reason is kept for
    // the trade message that follows. A comment "close:x" leaves "x".
    if (member(o, "closing") == true) {
      const std::string comment = member(o, "comment").is_string() ? o["comment"].get<std::string>() : "";
      last_reason = comment.rfind("close:", 0) == 0 ? comment.substr(6) : comment;
      return;
    }
    const json& client = member(o, "client_order_id");
    if (!client.is_string()) return;
    // Text that is not a number parses to 0, which matches no order.
    Order* mine = s.order(std::atoll(client.get<std::string>().c_str()));
    if (!mine) return;
    const std::string status = member(o, "status").is_string() ? o["status"].get<std::string>() : "";
    if (status == "filled") {
      mine->status = "filled";
      mine->filled_price = num(o, "fill_price");
      mine->filled_at = s.clock;
      if (member(o, "position_id").is_number_integer()) mine->position_id = o["position_id"].get<int64_t>();
      sim.emit(s, "order.filled",
               json{{"order_id", mine->id},
                    {"filled_price", mine->filled_price},
                    {"position_id", mine->position_id ? json(*mine->position_id) : json(nullptr)},
                    {"side", side_name(mine->side)},
                    {"volume", mine->volume}},
               s.clock);
    } else if (status == "rejected") {
      mine->status = "rejected";
      mine->reason = member(o, "reject_reason").is_string() ? o["reject_reason"].get<std::string>() : "";
      sim.emit(s, "order.rejected", json{{"order_id", mine->id}, {"reason", mine->reason}}, s.clock);
    }
  }

  // A first fill and later growth are told under the same event. A close is only stored, because
  // the price and quantity closed come with the trade message.
  void position(const json& p) {
    const json& type = member(p, "event_type");
    if (type == "position.opened" || type == "position.updated") sim.emit(s, "position.opened", open_json(p), s.clock);
    else if (type == "position.partially_closed" || type == "position.closed") closing = p;
  }

  // Relies on the engine telling of the position before the trade; without a stored record the
  // message is ignored. The exchange empties closing, so a record serves one trade.
  void trade(const json& t) {
    if (member(t, "kind") != "close" || closing.is_null()) return;
    const json p = std::exchange(closing, json());
    const int64_t id = p["id"].get<int64_t>();
    Session::Told& told = s.told[id];
    // The position's totals less what earlier closes reported: if realized_pnl was 30 after the
    // first part and is 50 now, this close gets 20.
    const double profit = money(num(p, "realized_pnl") - told.profit);
    const double commission = money(num(p, "cum_commission") - told.commission);
    const double swap = money(num(p, "cum_swap") - told.swap);
    told.profit += profit;
    told.commission += commission;
    told.swap += swap;
    json closed{{"position_id", id},
                {"symbol_id", s.symbol.id},
                {"symbol_code", s.symbol.code},
                {"side", side_name(static_cast<int>(num(p, "side")))},
                {"volume", num(t, "qty")},
                {"open_price", num(p, "avg_price")},
                {"close_price", num(t, "price")},
                {"profit", profit},
                {"pnl", num(t, "realized_pnl")},
                {"commission", commission},
                {"swap", swap},
                {"reason", s.close_reason.empty() ? last_reason : s.close_reason},
                {"opened_at", member(p, "opened_at")},
                {"closed_at", iso_ms(s.clock)}};
    s.closed.push_back(closed);
    sim.emit(s, "position.closed", std::move(closed), s.clock);
    // After a partial close the rest of the position is told again, now without the charges the
    // closed part has taken with it.
    if (member(p, "status") == "open") sim.emit(s, "position.opened", open_json(p), s.clock);
  }

  // An engine position as the session's events and routes show it.
  json open_json(const json& p) const {
    const int64_t id = p["id"].get<int64_t>();
    Session::Told told;
    // Looked up with find rather than [], which would add an entry for a position that has had no
    // close yet.
    if (auto it = s.told.find(id); it != s.told.end()) told = it->second;
    auto price = [&](const char* name) { return member(p, name).is_number() ? p[name] : json(0); };
    // Charges and profit leave out what closes already reported. With 50 realized, 30 of it told,
    // and 10 unrealized, profit is 10 + 50 - 30 = 30. A stop or target that is not set is shown as
    // 0.
    return json{{"position_id", id},
                {"symbol_id", s.symbol.id},
                {"symbol_code", s.symbol.code},
                {"side", side_name(static_cast<int>(num(p, "side")))},
                {"volume", num(p, "qty")},
                {"open_price", num(p, "avg_price")},
                {"sl", price("stop_loss")},
                {"tp", price("take_profit")},
                {"opened_at", member(p, "opened_at")},
                {"commission", money(num(p, "cum_commission") - told.commission)},
                {"swap", money(num(p, "cum_swap") - told.swap)},
                {"current_price", num(p, "mark_price")},
                {"unrealized_pnl", num(p, "unrealized_pnl")},
                {"profit", money(num(p, "unrealized_pnl") + num(p, "realized_pnl") - told.profit)}};
  }

  json open_positions() {
    json out = json::array();
    const json list = engine.list_positions(s.account, {{"open_only", "true"}});
    for (const json& p : list["positions"]) out.push_back(open_json(p));
    return out;
  }
};

Simulator::Simulator(const trading::MarketView& live, BarSource bars, Publish publish, Clock clock, Options opt)
    : live_(live), bars_(std::move(bars)), publish_(std::move(publish)), clock_(std::move(clock)), opt_(opt) {}

// Joins the driver thread before the members it uses are destroyed.
Simulator::~Simulator() { shutdown(); }

// Needs mu_ held. A session of another account gets the same 404 as an unknown id, so its
// existence is not revealed.
Simulator::Session& Simulator::ref(int64_t account, const std::string& id) {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->account != account) throw SimError(404, "Session not found");
  return *it->second;
}

const Simulator::Session& Simulator::cref(int64_t account, const std::string& id) const {
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->account != account) throw SimError(404, "Session not found");
  return *it->second;
}

// Has a lock of its own, so a lookup does not wait for mu_, which step holds while sessions play.
std::optional<int64_t> Simulator::owner(const std::string& id) const {
  std::lock_guard lk(owners_mu_);
  auto it = owners_.find(id);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

// Always throws, so callers do not continue after it. Renames the fields in the engine's errors,
// for example qty to volume, so that the client reads the names it sent.
void Simulator::refuse(const EngineError& e) const {
  json errors = e.errors;
  // The engine's field names as the simulator's routes call them.
  static const std::pair<const char*, const char*> names[] = {
      {"qty", "volume"}, {"stop_loss", "sl"}, {"take_profit", "tp"}, {"limit_price", "price"}, {"stop_price", "price"}};
  for (auto& err : errors)
    if (err.is_object() && err.contains("field") && err["field"].is_string())
      for (auto [from, to] : names)
        if (err["field"] == from) err["field"] = to;
  throw SimError(e.status, e.what(), errors);
}

// ---- sessions

void Simulator::check_room(int64_t account) const {
  // Needs mu_ held. Finished and failed sessions count too, as they stay until they are deleted.
  const auto mine = std::count_if(sessions_.begin(), sessions_.end(), [&](auto& kv) { return kv.second->account == account; });
  if (static_cast<std::size_t>(mine) >= opt_.max_sessions)
    throw SimError(429, "An account keeps at most " + std::to_string(opt_.max_sessions) +
                            " simulator sessions; delete one to create another");
}

// Reads the request and loads the bars without mu_, so a slow load does not hold up playing
// sessions. The price is that room has to be checked twice: another create may have taken the last
// place during the load.
json Simulator::create(int64_t account, const json& body) {
  if (!body.is_object()) throw SimError(422, "The session must be a JSON object");
  auto s = std::make_unique<Session>();
  try {
    const Fields f = trading::fields(body);
    s->mode = f.need("mode", f.code("mode", {"backtest", "replay"})) == 0 ? "backtest" : "replay";
    s->symbol = trading::require_symbol(live_, f.need("symbol_id", f.integer("symbol_id")));
    s->tf = static_cast<std::size_t>(f.need("timeframe", f.code("timeframe", {"m1", "m5", "m15", "h1", "h4", "d1"})));
    s->data_mode = f.code("data_mode", {"candles", "ticks"}).value_or(0) == 0 ? "candles" : "ticks";
    s->from = f.need("from_time", f.time("from_time"));
    s->to = f.need("to_time", f.time("to_time"));
    if (s->from >= s->to) field_error("to_time", "to_time must be after from_time", "must be after from_time");
    const json& settings = f.object("settings");
    s->st = trading::within("settings", [&] { return read_settings(settings); });
  } catch (const EngineError& e) {
    throw SimError(e.status, e.what(), e.errors);
  }
  if (auto a = live_.account(account)) s->currency = a->currency;
  s->account = account;
  // Dereferenced unchecked below, so the book names in kTimeframes must be ones timeframe_index
  // knows.
  auto book_tf = engine::timeframe_index(kTimeframes[s->tf].book);
  s->bar_ms = engine::timeframe_ms(*book_tf);
  {
    std::lock_guard lk(mu_);  // before the bars are read: a full account costs nothing
    check_room(account);
  }
  s->bars = bars_(s->symbol.id, *book_tf, s->from, s->to);
  if (s->bars.empty())
    throw SimError(422, "from_time: the period holds no market data for this symbol and timeframe",
                   json::array({{{"field", "from_time"}, {"message", "the period holds no market data for this symbol and timeframe"}}}));
  s->bars_total = s->bars.size();
  // At least two points, because play_point divides by per_bar - 1 to spread them over the bar's
  // path.
  s->per_bar = s->data_mode == "ticks" ? std::max<std::size_t>(2, opt_.ticks_per_bar) : 1;
  // Drawdown is measured from the starting balance until equity rises above it.
  s->peak_equity = s->st.initial_balance;
  s->clock = s->from;

  std::lock_guard lk(mu_);
  check_room(account);
  do s->id = random_id();
  while (sessions_.count(s->id));
  s->seq = ++seq_;
  s->created_at = clock_();
  const std::string id = s->id;
  // Taken before the pointer is moved into the map; the session itself stays where it is.
  Session& made = *s;
  sessions_.emplace(id, std::move(s));
  {
    std::lock_guard lo(owners_mu_);
    owners_[id] = account;
  }
  return session_json(made);
}

// total counts the matches before paging: with 5 sessions, limit 2 and offset 4 give one session
// and a total of 5. An offset past the end gives an empty page.
json Simulator::list(int64_t account, int64_t limit, int64_t offset, const std::optional<std::string>& mode) {
  if (limit < 1 || limit > 500) throw SimError(422, "limit must be from 1 to 500", json::array({{{"field", "limit"}, {"message", "must be from 1 to 500"}}}));
  if (offset < 0) throw SimError(422, "offset must not be negative", json::array({{{"field", "offset"}, {"message", "must not be negative"}}}));
  if (mode && *mode != "backtest" && *mode != "replay")
    throw SimError(422, "mode must be backtest or replay", json::array({{{"field", "mode"}, {"message", "must be backtest or replay"}}}));
  std::lock_guard lk(mu_);
  std::vector<const Session*> mine;
  for (auto& [id, s] : sessions_)
    if (s->account == account && (!mode || s->mode == *mode)) mine.push_back(s.get());
  std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->seq > b->seq; });
  json out = json::array();
  for (std::size_t i = static_cast<std::size_t>(offset); i < mine.size() && out.size() < static_cast<std::size_t>(limit); ++i)
    out.push_back(session_json(*mine[i]));
  return json{{"sessions", out}, {"total", mine.size()}, {"limit", limit}, {"offset", offset}};
}

json Simulator::get(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  return session_json(cref(account, id));
}

json Simulator::remove(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  // A paused session may be deleted; its book and open positions go with it, without closing
  // trades or a finished event.
  if (s.running()) throw SimError(409, "A running session cannot be deleted; stop it first");
  sessions_.erase(id);
  std::lock_guard lo(owners_mu_);
  owners_.erase(id);
  return json{{"deleted", true}, {"id", id}};
}

// Needs mu_ held. Times that have not come yet, and an empty error, are left out rather than sent
// as null.
json Simulator::session_json(const Session& s) const {
  json j{{"id", s.id},
         {"mode", s.mode},
         {"status", s.status},
         {"symbol_id", s.symbol.id},
         {"symbol_code", s.symbol.code},
         {"timeframe", kTimeframes[s.tf].name},
         {"data_mode", s.data_mode},
         {"from_time", iso_ms(s.from)},
         {"to_time", iso_ms(s.to)},
         {"progress", s.progress()},
         {"created_at", iso_ms(s.created_at)},
         {"bars_total", s.bars_total},
         {"bars_played", s.next_bar},
         {"currency", s.currency},
         {"settings", s.st.to_json()}};
  if (s.time_sim) j["current_time_sim"] = iso_ms(*s.time_sim);
  if (s.started_at) j["started_at"] = iso_ms(s.started_at);
  if (s.finished_at) j["finished_at"] = iso_ms(s.finished_at);
  if (s.mode == "replay") j["speed"] = s.speed;
  if (!s.error.empty()) j["error"] = s.error;
  return j;
}

// ---- life cycle

void Simulator::emit(Session& s, const char* type, json data, int64_t time_sim) {
  // Only appends to the frame, so a public method that may emit has to flush before it returns.
  // time_sim is the simulated time of the event, timestamp the wall clock.
  s.frame.push_back(json{{"event_type", type},
                         {"session_id", s.id},
                         {"time_sim", iso_ms(time_sim)},
                         {"timestamp", iso_ms(clock_())},
                         {"progress", s.progress()},
                         {"data", std::move(data)}});
}

// Publishes with mu_ held, which keeps a session's batches in order; publish_ must therefore not
// wait for anything that needs mu_.
void Simulator::flush(Session& s) {
  if (s.frame.empty()) return;
  json events = std::exchange(s.frame, json::array());
  publish_("simulator:" + s.id, events);
}

// Anchors playback at the current position and time, so the wall time spent paused is not caught
// up. The wake is for a driver that sleeps because no session was running.
void Simulator::start_running(Session& s, int64_t now) {
  s.status = "running";
  s.anchor_wall = now;
  s.anchor_pos = s.position();
  wake_.notify_all();
}

// Starts a created session or continues a paused one; on a running one it changes nothing.
json Simulator::run(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.status == "created") {
    s.started_at = clock_();
    // Built here rather than in create, so the valuation rates are those of the moment the session
    // starts.
    s.book = std::make_unique<Book>(*this, s);
    start_running(s, s.started_at);
    emit(s, "started", json{{"mode", s.mode}, {"bars", s.bars_total}}, s.from);
  } else if (s.status == "paused") {
    start_running(s, clock_());
  } else if (s.status != "running") {
    throw SimError(409, "A " + s.status + " session cannot run again");
  }
  flush(s);
  return session_json(s);
}

json Simulator::pause(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.status == "paused") return session_json(s);
  if (!s.running()) throw SimError(409, "Only a running session can be paused");
  // Plays what was due up to now, so a pause keeps what the trader saw.
  if (s.mode == "replay") play_until(s, replay_target(s, clock_()), clock_());
  // Playing up to now may have reached the last bar and finished the session; that status must not
  // be overwritten.
  if (s.running()) s.status = "paused";
  flush(s);
  return session_json(s);
}

json Simulator::resume(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.running()) return session_json(s);
  if (s.status != "paused") throw SimError(409, "Only a paused session can be resumed");
  start_running(s, clock_());
  return session_json(s);
}

// Open positions are closed at the last simulated price, not at one the replay would have reached
// by now.
json Simulator::stop(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (!s.running() && s.status != "paused") throw SimError(409, "Only a running or paused session can be stopped");
  finish(s, "stopped");
  flush(s);
  return session_json(s);
}

// Ends a session in a fixed order: close the positions while the engine lives, tell the last marks
// and the result, then release the book. The caller flushes.
void Simulator::finish(Session& s, const char* how) {
  const bool stopped = std::string(how) == "stopped";
  if (s.book && s.has_price) {
    s.close_reason = stopped ? "session_stopped" : "session_end";
    // open_positions returns a list of its own, so closing positions does not disturb the loop.
    // Each close adds its trade to closed through Book::trade.
    for (const json& p : s.book->open_positions()) {
      try {
        s.book->engine.close_position(s.account, p["position_id"].get<int64_t>(), json::object());
      } catch (const EngineError&) {
        // No price for it: it stays as the session's last figures show it.
      }
    }
    s.close_reason.clear();
  }
  s.status = "finished";
  s.finished_at = clock_();
  publish_marks(s);
  const trading::Engine::Figures f =
      s.book ? s.book->engine.figures_of(s.account) : trading::Engine::Figures{s.st.initial_balance, s.st.initial_balance, 0, s.st.initial_balance, 0, 0};
  emit(s, "finished",
       json{{"reason", how},
            {"total_trades", s.closed.size()},
            {"final_balance", money(f.balance)},
            {"net_profit", money(f.balance - s.st.initial_balance)}},
       s.time_sim.value_or(s.from));
  release(s);
}

// Unlike finish, leaves open positions unclosed; the final figures are those at the moment of the
// failure.
void Simulator::fail(Session& s, const std::string& why) {
  s.status = "failed";
  s.error = why;
  s.finished_at = clock_();
  emit(s, "failed", json{{"error", why}}, s.time_sim.value_or(s.from));
  release(s);
}

void Simulator::release(Session& s) {
  // Must come before the reset, as the figures live in the engine.
  if (s.book) s.final = s.book->engine.figures_of(s.account);
  s.book.reset();
  // Covers both limits and stops resting in the engine and market orders still waiting for their
  // latency. Their status changes without an event.
  for (auto& o : s.orders)
    if (o.status == "pending") o.status = "cancelled";
  s.queued = 0;
  s.told.clear();
  s.bars.clear();
  s.bars.shrink_to_fit();
}

json Simulator::speed(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  return json{{"speed", cref(account, id).speed}};
}

json Simulator::set_speed(int64_t account, const std::string& id, const json& body) {
  double v = 0;
  try {
    const Fields f = trading::fields(body);
    const double given = f.need("speed", f.number("speed"));
    // Compared exactly, so a speed between the listed ones is refused rather than rounded.
    if (std::find(std::begin(kSpeeds), std::end(kSpeeds), given) == std::end(kSpeeds))
      field_error("speed", "speed must be 0.5, 1, 2, 5 or 10", "must be 0.5, 1, 2, 5 or 10");
    v = given;
  } catch (const EngineError& e) {
    throw SimError(e.status, e.what(), e.errors);
  }
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.mode != "replay") throw SimError(409, "Only a replay session has a playback speed");
  int64_t now = clock_();
  if (s.running()) {
    // The time up to now is played at the old speed, and the new one counts from here. With 1000
    // ms a bar, 4 s at speed 1 and then 2 s at speed 5 reach bar 4 + 10 = 14. Anchoring at the
    // target instead of the last played point keeps the fraction of a point already elapsed.
    double target = replay_target(s, now);
    play_until(s, target, now);
    s.anchor_wall = now;
    s.anchor_pos = target;
  }
  // A session that is not running just stores it; start_running sets a new anchor later.
  s.speed = v;
  flush(s);
  return json{{"speed", s.speed}, {"session_id", s.id}};
}

// ---- playing

bool Simulator::step() {
  // Held for the whole pass, so a request waits until the running sessions have had their turn;
  // backtest_chunk bounds how many bars a backtest plays in it.
  std::lock_guard lk(mu_);
  int64_t now = clock_();
  bool any = false;
  for (auto& [id, sp] : sessions_) {
    Session& s = *sp;
    if (!s.running()) continue;
    try {
      if (s.mode == "backtest") play_until(s, static_cast<double>(s.next_bar + opt_.backtest_chunk), now);
      else play_until(s, replay_target(s, now), now);
    } catch (const std::exception& e) {
      // An error ends the session it came from, and the others play on. The flush below also sends
      // the failed event.
      fail(s, e.what());
    }
    flush(s);
    any = any || s.running();
  }
  return any;
}

double Simulator::replay_target(const Session& s, int64_t now) const {
  // Wall time turned into bars: from anchor 3, 1500 ms at speed 2 with 1000 ms a bar give 3 + 3 =
  // 6.
  return s.anchor_pos + static_cast<double>(now - s.anchor_wall) * s.speed / static_cast<double>(opt_.replay_bar_ms);
}

void Simulator::play_until(Session& s, double target, int64_t now) {
  const double eps = 1e-9;
  while (s.running() && s.next_bar < s.bars.size()) {
    // The position once the next point has been played, so a point waits until its share of the
    // bar has passed: bar 2, point 4 of 10 is due at 2.5. The epsilon keeps rounding from delaying
    // a point that is just due.
    double due = static_cast<double>(s.next_bar) + static_cast<double>(s.next_point + 1) / static_cast<double>(s.per_bar);
    if (due > target + eps) break;
    play_point(s, now);
  }
  // Reached when the bars run out, whatever the target; step, pause and set_speed all finish a
  // session through here.
  if (s.running() && s.next_bar >= s.bars.size()) finish(s, "completed");
}

// The next price point of a bar, then the bar's close after its last. A bar
// goes open, its nearer extreme, the other one, close; in data mode "candles"
// the whole path is one point, in "ticks" it is walked in per_bar points.
void Simulator::play_point(Session& s, int64_t now) {
  const engine::Bar b = s.bars[s.next_bar];
  const bool up = b.c >= b.o;
  // A rising or unchanged bar visits its low first, a falling one its high: open 10, high 14, low
  // 9, close 12 is walked as 10, 9, 14, 12.
  const double path[4] = {b.o, up ? b.l : b.h, up ? b.h : b.l, b.c};
  int64_t time;
  if (s.per_bar == 1) {
    // A one-minute bar has its four prices at 0, 20000, 40000 and 59999 ms; the close stays a
    // millisecond short of the next bar's start.
    for (int k = 0; k < 3; ++k) move_to(s, path[k], b.ts + k * s.bar_ms / 3);
    time = b.ts + s.bar_ms - 1;
    move_to(s, path[3], time);
  } else {
    // u runs from 0 to 3 over the three legs of the path. Of 10 points, point 4 gives 1.33: leg 1,
    // a third of the way. The last point gives exactly 3, which the min turns into the end of leg
    // 2, the close.
    double u = static_cast<double>(s.next_point) / static_cast<double>(s.per_bar - 1) * 3;
    int seg = std::min(2, static_cast<int>(u));
    double f = u - seg;
    time = b.ts + static_cast<int64_t>(s.next_point) * s.bar_ms / static_cast<int64_t>(s.per_bar);
    move_to(s, round_to(path[seg] + (path[seg + 1] - path[seg]) * f, s.symbol.digits), time);
  }
  const bool last = s.next_point + 1 >= s.per_bar;
  const bool final_point = last && s.next_bar + 1 >= s.bars.size();
  // Equity is sampled once per call, after the price has arrived, not at the levels passed on the
  // way.
  track_drawdown(s);
  // A replay tells of each point, a backtest only once per backtest_push_ms of wall time; its
  // final point is told regardless, so clients end on the last price.
  if (s.mode == "replay" || final_point || now - s.last_push >= opt_.backtest_push_ms) {
    s.last_push = now;
    const auto q = s.quote();
    emit(s, "tick",
         json{{"bid", round_to(q.bid, s.symbol.digits)}, {"ask", round_to(q.ask, s.symbol.digits)}, {"time", time}}, time);
    publish_marks(s);
  }
  if (last) {
    // The cursor moves before the event is emitted, so the progress sent with bar.close includes
    // this bar.
    s.next_point = 0;
    s.next_bar += 1;
    s.time_sim = b.ts + s.bar_ms;
    emit(s, "bar.close", json{{"open", b.o}, {"high", b.h}, {"low", b.l}, {"close", b.c}, {"volume", b.v}, {"time", b.ts}}, b.ts);
  } else {
    ++s.next_point;
  }
}

void Simulator::move_to(Session& s, double mid, int64_t time) {
  // The first price has no path leading to it, so it goes straight to the tick below.
  if (s.has_price) {
    // Through every level an order or position waits for on the way, so each
    // fills at its own price rather than where the bar's path lands next.
    const auto spread = s.spread();
    // The distance from the middle price to either side, by which a level on the bid or ask is
    // turned into a middle price.
    const double half = spread ? spread->points * trading::pip_value(s.symbol.code) / 2 : 0;
    // Levels are asked for again after each stop, since a fill can add or remove some. The guard
    // bounds the loop at 64 stops.
    for (int guard = 0; guard < 64 && s.mid != mid; ++guard) {
      const bool up = mid > s.mid;
      std::optional<std::pair<int, double>> next;
      double at = 0;
      for (auto [side, level] : s.book->engine.armed_levels(s.account, s.symbol.code)) {
        // With half = 0.0001, a bid level of 1.1000 is reached when the middle is at 1.1001.
        const double m = side == 0 ? level + half : level - half;  // the mid whose bid (ask) is the level
        // Strictly between the current price and the goal, so a level just visited is not picked
        // again.
        if (!(up ? m > s.mid && m < mid : m < s.mid && m > mid)) continue;
        // Keeps the level met first in the direction of travel.
        if (!next || (up ? m < at : m > at)) next = {side, level}, at = m;
      }
      if (!next) break;
      // The step past rounding: the side's price must reach the level.
      for (int k = 0; k < 8; ++k) {
        const auto px = trading::effective_prices(s.tick_at(at), spread);
        const double v = next->first == 0 ? px.bid : px.ask;
        if (up ? v >= next->second : v <= next->second) break;
        // Moves to the next representable double, since level plus half may come out a hair short
        // of the price that triggers the order.
        at = std::nextafter(at, up ? INFINITY : -INFINITY);
      }
      tick(s, at, time);
    }
  }
  tick(s, mid, time);
  // Waiting market orders fill after the whole move, at the price it ends on, not at a level
  // visited on the way.
  if (s.queued) fill_due(s);
}

// Price and clock are set before on_tick because the engine reads both back through Book::quote
// and Book::now_ms during that call.
void Simulator::tick(Session& s, double mid, int64_t time) {
  s.has_price = true;
  s.mid = mid;
  s.clock = time;
  s.time_sim = time;
  s.book->engine.on_tick(s.tick_at(mid));
}

void Simulator::fill_due(Session& s) {
  for (auto& o : s.orders) {
    // An order placed at 1000 with 500 ms latency is due at 1500 and fills on the first move whose
    // time is 1500 or later.
    if (!o.waiting || o.due > s.clock) continue;
    // Cleared before the engine is called, so the order leaves the queue once whether it fills or
    // is refused.
    o.waiting = false;
    --s.queued;
    try {
      s.book->engine.place_order(s.account, o.engine_body);
    } catch (const EngineError& e) {
      // Refused at its fill: the market moved while the order waited.
      o.status = "rejected";
      o.reason = e.what();
      emit(s, "order.rejected", json{{"order_id", o.id}, {"reason", o.reason}}, s.clock);
    }
  }
}

void Simulator::track_drawdown(Session& s) {
  const auto f = s.book->engine.figures_of(s.account);
  s.peak_equity = std::max(s.peak_equity, f.equity);
  const double dd = s.peak_equity - f.equity;
  // The percentage belongs to the largest drop in money: from a peak of 12000 down to 9000 it is
  // 3000 and 25.
  if (dd > s.max_drawdown) {
    s.max_drawdown = dd;
    s.max_drawdown_pct = s.peak_equity > 0 ? dd / s.peak_equity * 100 : 0;
  }
}

void Simulator::publish_marks(Session& s) {
  // An ended session has no engine left to ask.
  if (!s.book) return;
  const int64_t t = s.time_sim.value_or(s.from);
  for (json& p : s.book->open_positions())
    emit(s, "position.update",
         json{{"position_id", p["position_id"]},
              {"current_price", p["current_price"]},
              {"unrealized_pnl", p["unrealized_pnl"]},
              {"profit", p["profit"]}},
         t);
  const json m = s.book->engine.account_metrics(s.account);
  emit(s, "equity.update",
       json{{"balance", m["balance"]},
            {"equity", m["equity"]},
            {"margin", m["margin"]},
            {"free_margin", m["free_margin"]},
            {"margin_level", m["margin_level"]}},
       t);
}

// ---- trading

json Simulator::place_order(int64_t account, const std::string& id, const json& body) {
  if (!body.is_object()) throw SimError(422, "The order must be a JSON object");
  Order o;
  try {
    const Fields f = trading::fields(body);
    // Without a type the index is 0, a market order. A price sent with one is not read.
    o.type = std::array{"market", "limit", "stop"}[f.code("type", {"market", "limit", "stop"}).value_or(0)];
    o.side = f.need("side", f.code("side", {"buy", "sell"}));
    o.volume = f.need("volume", f.number("volume"));
    o.sl = trading::read_protective(f, "sl");
    o.tp = trading::read_protective(f, "tp");
    if (o.type != "market") {
      o.price = f.number("price");
      if (!o.price || !(*o.price > 0))
        field_error("price", "price is required above 0 for a " + o.type + " order", "is required above 0");
    }
  } catch (const EngineError& e) {
    throw SimError(e.status, e.what(), e.errors);
  }

  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if ((!s.running() && s.status != "paused") || !s.book)
    throw SimError(409, "Orders are taken only while the session runs or is paused");
  // The counter moves on only after check_order has passed, so a refused request uses up no id.
  o.id = s.next_order;
  json engine_body{{"symbol_id", s.symbol.id},
                   {"side", o.side},
                   {"type", o.type == "market" ? trading::kMarket : o.type == "limit" ? trading::kLimit : trading::kStop},
                   {"qty", o.volume},
                   {"client_order_id", std::to_string(o.id)}};
  if (o.sl) engine_body["stop_loss"] = *o.sl;
  if (o.tp) engine_body["take_profit"] = *o.tp;
  if (o.type == "limit") engine_body["limit_price"] = *o.price;
  if (o.type == "stop") engine_body["stop_price"] = *o.price;
  try {
    // A refusal here answers the request with an error and leaves no order behind; one that comes
    // later, at the fill, turns a recorded order into a rejected one.
    s.book->engine.check_order(account, engine_body);
  } catch (const EngineError& e) {
    refuse(e);
  }
  ++s.next_order;
  o.placed_at = s.clock;
  o.due = o.type == "market" ? o.placed_at + s.st.latency_ms : o.placed_at;
  o.engine_body = std::move(engine_body);
  // Has to be in the list before the engine sees it: the fill is reported during place_order, and
  // Book::order looks the order up by id.
  s.orders.push_back(o);
  json placed{{"order_id", o.id}, {"type", o.type}, {"side", side_name(o.side)}, {"volume", o.volume}};
  if (o.price) placed["price"] = *o.price;
  if (o.sl) placed["sl"] = *o.sl;
  if (o.tp) placed["tp"] = *o.tp;
  // Emitted before the engine is called, so clients see order.placed ahead of order.filled or
  // order.rejected.
  emit(s, "order.placed", placed, o.placed_at);
  if (o.type == "market" && s.st.latency_ms > 0) {
    s.orders.back().waiting = true;
    ++s.queued;
  } else {
    // Without latency a market order fills at once; limits and stops rest in the engine.
    try {
      s.book->engine.place_order(account, s.orders.back().engine_body);
    } catch (const EngineError& e) {
      Order& mine = s.orders.back();
      mine.status = "rejected";
      mine.reason = e.what();
      emit(s, "order.rejected", json{{"order_id", mine.id}, {"reason", mine.reason}}, s.clock);
    }
  }
  if (s.orders.back().status == "filled") publish_marks(s);
  flush(s);
  // Read from the list, not from o: the copy there carries the status and fill price set by the
  // engine's callbacks.
  return order_json(s.orders.back());
}

json Simulator::order_json(const Order& o) {
  json j{{"order_id", o.id}, {"type", o.type}, {"side", side_name(o.side)},
         {"volume", o.volume}, {"status", o.status}, {"placed_at", iso_ms(o.placed_at)}};
  if (o.price) j["price"] = *o.price;
  // An unset stop or target is sent as 0, while an unset price is left out.
  j["sl"] = o.sl ? json(*o.sl) : json(0);
  j["tp"] = o.tp ? json(*o.tp) : json(0);
  if (o.status == "filled") {
    j["filled_price"] = o.filled_price;
    j["filled_at"] = iso_ms(o.filled_at);
    j["position_id"] = o.position_id ? json(*o.position_id) : json(nullptr);
  }
  if (!o.reason.empty()) j["reason"] = o.reason;
  return j;
}

json Simulator::orders(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  const Session& s = cref(account, id);
  json out = json::array();
  for (auto& o : s.orders) out.push_back(order_json(o));
  return out;
}

json Simulator::positions(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  // An ended session has an empty list, including positions that could not be closed.
  return s.book ? s.book->open_positions() : json::array();
}

namespace {
// A position id of a route: unknown unless it is a whole number.
std::optional<int64_t> position_id(const std::string& text) {
  return parse_whole(text, 9'000'000'000'000'000).value;
}
}  // namespace

json Simulator::modify_position(int64_t account, const std::string& id, const std::string& position, const json& body) {
  if (!body.is_object()) throw SimError(422, "The changes must be a JSON object");
  json changes = json::object();
  try {
    // Only the names present in the body are passed on. read_protective is called for its check
    // alone; the value goes to the engine as sent.
    for (auto [from, to] : {std::pair{"sl", "stop_loss"}, std::pair{"tp", "take_profit"}})
      if (body.contains(from)) {
        trading::read_protective(trading::fields(body), from);  // refused under the route's own name
        changes[to] = body[from];
      }
  } catch (const EngineError& e) {
    throw SimError(e.status, e.what(), e.errors);
  }
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if ((!s.running() && s.status != "paused") || !s.book)
    throw SimError(409, "Positions change only while the session runs or is paused");
  auto pid = position_id(position);
  if (!pid) throw SimError(404, "Position not found");
  json out;
  try {
    out = s.book->open_json(json::parse(s.book->engine.update_sltp(account, *pid, changes)));
  } catch (const EngineError& e) {
    refuse(e);
  }
  flush(s);
  return out;
}

json Simulator::close_position(int64_t account, const std::string& id, const std::string& position) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if ((!s.running() && s.status != "paused") || !s.book)
    throw SimError(409, "Positions close only while the session runs or is paused");
  auto pid = position_id(position);
  if (!pid) throw SimError(404, "Position not found");
  try {
    // The position and trade messages arrive during this call, so closed already ends with the new
    // trade when it is returned below.
    s.book->engine.close_position(account, *pid, json::object());
  } catch (const EngineError& e) {
    refuse(e);
  }
  publish_marks(s);
  flush(s);
  return s.closed.empty() ? json::object() : s.closed.back();
}

json Simulator::trades(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  const Session& s = cref(account, id);
  json out = json::array();
  for (auto it = s.closed.rbegin(); it != s.closed.rend(); ++it) out.push_back(*it);
  return out;
}

json Simulator::metrics(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  int wins = 0, losses = 0, even = 0;
  double gross_profit = 0, gross_loss = 0, best = 0, worst = 0, volume = 0, commission = 0, swap = 0;
  // Counts closes, not positions: a position closed in two parts makes two trades here.
  for (auto& p : s.closed) {
    const double v = p["profit"].get<double>();
    volume += p["volume"].get<double>();
    commission += p["commission"].get<double>();
    swap += p["swap"].get<double>();
    if (v > 0) ++wins, gross_profit += v, best = std::max(best, v);
    else if (v < 0) ++losses, gross_loss += -v, worst = std::min(worst, v);
    else ++even;
  }
  json open = s.book ? s.book->open_positions() : json::array();
  // Adds what open positions have been charged so far. open_json leaves out the part told with
  // earlier closes, so nothing is counted twice.
  for (auto& p : open) commission += p["commission"].get<double>(), swap += p["swap"].get<double>();
  // Live figures while the book exists, the kept ones after the end, and the starting balance for
  // a session that has not run yet.
  const trading::Engine::Figures f = s.book ? s.book->engine.figures_of(account)
                                    : s.final.value_or(trading::Engine::Figures{s.st.initial_balance, s.st.initial_balance, 0,
                                                                                s.st.initial_balance, 0, 0});
  const std::size_t n = s.closed.size();
  const double net = gross_profit - gross_loss;
  // Profit divided by loss, 300 against 120 giving 2.5; null without losses, when the ratio is
  // undefined.
  json pf = gross_loss > 0 ? json(round_to(gross_profit / gross_loss, 2)) : json(nullptr);
  return json{{"session_id", s.id},
              {"status", s.status},
              {"total_trades", n},
              {"winning_trades", wins},
              {"losing_trades", losses},
              {"breakeven_trades", even},
              {"win_rate", n ? round_to(100.0 * wins / static_cast<double>(n), 2) : 0.0},
              {"net_profit", money(net)},
              {"gross_profit", money(gross_profit)},
              {"gross_loss", money(gross_loss)},
              {"profit_factor", pf},
              {"average_win", wins ? money(gross_profit / wins) : 0.0},
              {"average_loss", losses ? money(-gross_loss / losses) : 0.0},
              {"largest_win", money(best)},
              {"largest_loss", money(worst)},
              {"total_volume", round_to(volume, 2)},
              {"total_commission", money(commission)},
              {"total_swap", money(swap)},
              {"max_drawdown", money(s.max_drawdown)},
              {"max_drawdown_pct", round_to(s.max_drawdown_pct, 2)},
              {"initial_balance", money(s.st.initial_balance)},
              {"final_balance", money(f.balance)},
              {"final_equity", money(f.equity)},
              {"margin", money(f.margin)},
              {"free_margin", money(f.free_margin)},
              {"margin_level", round_to(f.margin_level, 2)},
              {"return_pct", round_to((f.balance - s.st.initial_balance) / s.st.initial_balance * 100, 2)},
              {"open_positions", open.size()},
              {"bars_played", s.next_bar}};
}

// ---- driver

void Simulator::start() {
  std::lock_guard lk(mu_);
  // A second call while the driver exists does nothing; after shutdown has joined it, start works
  // again.
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] {
    std::unique_lock lk(mu_);
    while (running_) {
      bool any = std::any_of(sessions_.begin(), sessions_.end(), [](auto& kv) { return kv.second->running(); });
      if (!any) {
        // Woken by start_running or shutdown. The loop checks its conditions again afterwards, so
        // a spurious wake does no harm.
        wake_.wait(lk);
        continue;
      }
      bool backtest = std::any_of(sessions_.begin(), sessions_.end(),
                                  [](auto& kv) { return kv.second->running() && kv.second->mode == "backtest"; });
      // step takes mu_ itself, and requests get their chance at the lock here.
      lk.unlock();
      step();
      // Backtests play flat out; replays need only the clock's pace.
      if (!backtest) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      else std::this_thread::yield();
      lk.lock();
    }
  });
}

void Simulator::shutdown() {
  {
    std::lock_guard lk(mu_);
    // Changed under mu_, so the driver cannot miss the wake between testing the flag and starting
    // to wait.
    running_ = false;
  }
  wake_.notify_all();
  // Joined without mu_, which the driver needs to take once more before it can leave its loop.
  if (thread_.joinable()) thread_.join();
}

void Simulator::reset() {
  std::lock_guard lk(mu_);
  // Drops running sessions too, without closing trades or events; the driver finds none running
  // and goes to sleep.
  sessions_.clear();
  std::lock_guard lo(owners_mu_);
  owners_.clear();
}

}  // namespace ts::sim
