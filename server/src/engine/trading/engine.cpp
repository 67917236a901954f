/*
 * Keeps accounts, orders, positions and their trigger levels in memory and turns requests and
 * price ticks into fills, closes, pushes and saved changes. Requests take the mutex, check their
 * input, change records and pass the finished answer to commit. on_tick updates the price groups
 * of its symbol and runs the alerts, while pump sends the periodic metrics and snapshots. Accounts
 * with the same spread on a symbol share a group, whose level books and running exposures spare a
 * tick from visiting untouched positions. Code that changes a position must therefore keep
 * exposure, armed levels and dirty marks in step.
 */
#include "engine/trading/engine.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/trading/history.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {
namespace {

// Volumes are kept to 8 decimals, so this tolerance is smaller than a real difference between two
// of them. It also absorbs floating-point noise in the price and free margin comparisons.
constexpr double kEps = 1e-9;

std::string fmt(double v, int digits) { return decimal_text(v, digits); }

// The checks run from coarse to fine and rely on field_error leaving by an exception. Limits carry
// kEps so that a volume equal to the minimum or maximum passes in spite of binary noise.
void check_volume(const SymbolInfo& s, double qty) {
  auto bad = [](const std::string& m) { field_error("qty", m); };
  // Written as a negation so that NaN, which compares false with everything, is refused too.
  if (!(qty > 0)) bad("Volume must be greater than 0");
  if (qty < s.volume_min - kEps) bad("Volume must be at least " + fmt(s.volume_min, 8) + " lots");
  if (qty > s.volume_max + kEps) bad("Volume must be at most " + fmt(s.volume_max, 8) + " lots");
  // A symbol without a usable step falls back to 0.01, which also keeps the division below from
  // dividing by 0.
  const double step = s.volume_step > 0 ? s.volume_step : 0.01;
  // Whole multiples seldom divide exactly: 0.07 / 0.01 comes out a hair above 7. The tolerance
  // accepts that, while 0.015 / 0.01 = 1.5 is refused.
  const double steps = qty / step;
  if (std::fabs(steps - std::round(steps)) > 1e-6) bad("Volume must be a multiple of " + fmt(step, 8) + " lots");
}

// A price more than a hundredfold away from the quote is a typo or an attack,
// and past about 1e300 the engine's arithmetic turns it into infinity.
constexpr double kQuoteBand = 100;

void check_band(const char* field, std::optional<double> v, double quote, int digits) {
  if (!v || !(quote > 0)) return;
  if (std::isfinite(*v) && *v >= quote / kQuoteBand && *v <= quote * kQuoteBand) return;
  field_error(field, std::string(field) + " must lie between " + fmt(quote / kQuoteBand, digits) + " and " +
                         fmt(quote * kQuoteBand, digits) + " (the quote is " + fmt(quote, digits) + ")",
              "is far outside the quote");
}

// Exit levels of a position in its group's books: key = id x 4 + kind, the
// lowest kind winning when one tick reaches two.
enum ExitKind { kExitStopLoss = 0, kExitTakeProfit = 1, kExitTrailing = 2 };
// Indexed by key % 4 in process_group, so the order must match ExitKind.
constexpr const char* kExitReason[] = {"stop_loss", "take_profit", "trailing_stop"};
// Position 7 owns the keys 28, 29 and 30. Dividing by 4 gives the position back and the remainder
// gives the kind, so sorted keys run by position first and by kind within it.
int64_t exit_key(int64_t id, int kind) { return id * 4 + kind; }

// A BUY closes on the bid, a SELL on the ask; index of that price side.
int close_side(int side) { return side == kBuy ? 0 : 1; }

}  // namespace

// Without a store there is no GroupCommit, and the state lives in memory alone. The alert book is
// given prices_locked rather than prices, because the engine calls the book while it already holds
// mu_.
Engine::Engine(const MarketView& market, EventSink& sink, const Clock& clock, Store* store, EngineSettings settings)
    : market_(market),
      sink_(sink, store != nullptr),
      clock_(clock),
      store_(store),
      commits_(store ? std::make_unique<GroupCommit>(*store, sink) : nullptr),
      settings_(settings),
      alerts_(market, sink_, clock, [this](int64_t account, const std::string& code) { return prices_locked(account, code); },
              store != nullptr) {
  if (store_) restore();
}

// ---------------------------------------------------------------- helpers

Engine::Account& Engine::account_ref(int64_t id) {
  auto it = accounts_.find(id);
  if (it != accounts_.end()) return it->second;
  // First use of an account: its starting balance comes from the market's setup. Later calls
  // return the entry in accounts_, whose balance has since moved with fills and charges.
  auto setup = market_.account(id);
  if (!setup) throw EngineError(404, "Account not found");
  Account a;
  a.setup = *setup;
  // Groups, topics and saved records go by setup.id, so it must equal the key in accounts_.
  a.setup.id = id;
  a.balance = setup->balance;
  dirty_account(id);
  // Exposures keep a pointer to the Account, so accounts_ has to be a container whose entries stay
  // at their address when others are added.
  return accounts_.emplace(id, std::move(a)).first->second;
}

// An order of another account answers 404 exactly like a missing one, so the reply does not show
// that the id exists. With pending set, a status other than accepted gives 422.
Order& Engine::order_ref(int64_t account, int64_t id, bool pending) {
  auto it = orders_.find(id);
  if (it == orders_.end() || it->second.account_id != account) throw EngineError(404, "Order not found");
  if (pending && it->second.status != "accepted")
    throw EngineError(422, "Order #" + std::to_string(id) + " is no longer pending");
  return it->second;
}

// The counterpart of order_ref for positions: a foreign id reads as not found, and open
// additionally refuses a closed position.
Position& Engine::position_ref(int64_t account, int64_t id, bool open) {
  auto it = positions_.find(id);
  if (it == positions_.end() || it->second.account_id != account) throw EngineError(404, "Position not found");
  if (open && !it->second.open()) throw EngineError(422, "Position #" + std::to_string(id) + " is already closed");
  return it->second;
}

// A code without a tick so far takes the market's current quote and keeps it, so later reads and
// group_rate find it here. A miss is not remembered; the next call asks the market again.
const Tick* Engine::raw_tick(const std::string& code) {
  auto it = last_tick_.find(code);
  if (it == last_tick_.end()) {
    auto q = market_.quote(code);
    if (!q) return nullptr;
    it = last_tick_.emplace(code, *q).first;
  }
  return &it->second;
}

// The caller holds mu_. Null covers two cases: no quote at all, or a quote that is not valid once
// the account's spread is applied.
std::optional<EffectivePrices> Engine::prices_locked(int64_t account, const std::string& code) {
  const Tick* t = raw_tick(code);
  if (!t) return std::nullopt;
  auto px = effective_prices(*t, market_.spread(account, code));
  if (!px.valid()) return std::nullopt;
  return px;
}

// Remembers unknown codes as well, as an empty optional, so made-up pair names cost one market
// lookup. quote_rate holds a reference to one entry while others are inserted, so the map must
// keep its entries in place.
const std::optional<Engine::Currencies>& Engine::currencies_of(const std::string& code) {
  auto it = currencies_.find(code);
  if (it == currencies_.end()) {
    std::optional<Currencies> v;
    if (auto s = market_.symbol_by_code(code)) v = Currencies{s->base_currency, s->quote_currency};
    it = currencies_.emplace(code, std::move(v)).first;
  }
  return it->second;
}

namespace {
// Conversions go at the liquidity provider's mid, the same for every account.
std::optional<double> conversion_mid(const Tick& t) {
  // The middle of bid and ask when both are there, the tick's own mid otherwise. A result that is
  // 0, negative, NaN or infinite counts as no rate, so it cannot spoil a balance.
  const double m = t.bid > 0 && t.ask > 0 ? (t.bid + t.ask) / 2 : t.mid;
  if (!(m > 0) || !std::isfinite(m)) return std::nullopt;
  return m;
}
}  // namespace

// The lambda offers conversion_rate the mid of whatever pair it asks for. A symbol whose code
// merely equals base + quote is not enough: its recorded currencies must match too.
std::optional<double> Engine::quote_rate(const std::string& code, const std::string& currency) {
  const auto& own = currencies_of(code);
  if (!own) return std::nullopt;
  return conversion_rate(own->quote, currency, [&](const std::string& base, const std::string& quote) -> std::optional<double> {
    const std::string pair = base + quote;
    const auto& c = currencies_of(pair);
    if (!c || c->base != base || c->quote != quote) return std::nullopt;
    const Tick* t = raw_tick(pair);
    if (!t) return std::nullopt;
    return conversion_mid(*t);
  });
}

// Returns an index, not a reference, because a later push_back may move the entries. Callers store
// the index, so entries must not be removed or reordered while the group lives.
std::size_t Engine::rate_way(PriceGroup& g, const std::string& currency) {
  for (std::size_t i = 0; i < g.rates.size(); ++i)
    if (g.rates[i].currency == currency) return i;
  g.rates.push_back({});
  g.rates.back().currency = currency;
  return g.rates.size() - 1;
}

// The tick path's form of quote_rate. Once ready, it reads the needed ticks through stored
// pointers instead of building and hashing pair names; on_tick overwrites those ticks in place, so
// the pointers see new prices.
std::optional<double> Engine::group_rate(const PriceGroup& g, RateWay& w) {
  if (!w.ready) {
    // Found once every pair the rule may read is a traded one with a tick
    // here (last_tick_ keeps its entries); till then, looked up each time.
    const auto& own = currencies_of(g.code);
    // A symbol the market does not know has no currencies to convert from. It is marked ready with
    // from left null, and later calls return no rate at once.
    if (!own) {
      w.ready = true;
      return std::nullopt;
    }
    for (int p = 0; p < kRatePairs; ++p) {
      const auto [base, quote] = rate_pair(RatePair(p), own->quote, w.currency);
      const std::string pair = base + quote;
      const auto& c = currencies_of(pair);
      // Null stands for a pair that is not traded; the callback below then reports it as missing.
      w.pairs[p] = nullptr;
      if (!c || c->base != base || c->quote != quote) continue;
      auto it = last_tick_.find(pair);
      // Ready stays unset here. quote_rate may pull the missing tick into last_tick_, and then a
      // later call can complete the pointers.
      if (it == last_tick_.end()) return quote_rate(g.code, w.currency);
      w.pairs[p] = &it->second;
    }
    // Points into the cached entry of currencies_, so a group must not outlive that cache.
    w.from = &own->quote;
    w.ready = true;
  }
  if (!w.from) return std::nullopt;
  return conversion_rate_by(*w.from, w.currency, [&](RatePair p) -> std::optional<double> {
    if (!w.pairs[p]) return std::nullopt;
    return conversion_mid(*w.pairs[p]);
  });
}

// Takes the mutex itself; code that already holds it calls prices_locked.
std::optional<EffectivePrices> Engine::prices(int64_t account, const std::string& code) {
  std::lock_guard lock(mu_);
  return prices_locked(account, code);
}

EffectivePrices Engine::prices_or_throw(int64_t account, const std::string& code) {
  auto px = prices_locked(account, code);
  if (!px) throw EngineError(422, "No price for " + code + " yet; try again in a moment");
  return *px;
}

// Works from the running totals that revalue keeps, without visiting positions. A balance of 1000,
// P&L of -200 and margin of 400 give equity 800, free margin 400 and a level of 200 %. With no
// margin in use the level is 0, which does not mean trouble, so callers test margin > 0 before
// comparing it.
Engine::Figures Engine::figures(const Account& a) const {
  Figures f{};
  f.balance = a.balance;
  f.margin = a.open.empty() ? 0 : a.margin_used;
  f.pnl = a.open.empty() ? 0 : a.upnl;
  f.equity = f.balance + f.pnl;
  f.free_margin = f.equity - f.margin;
  f.margin_level = f.margin > 0 ? f.equity / f.margin * 100 : 0;
  return f;
}

// One list of fields serves both the JSON object and the text writer, so the answer to a request
// and the pushed message cannot drift apart.
template <class Out>
Out& Engine::metrics_members(const Account& a, Out& m) const {
  const Figures f = figures(a);
  return m("balance", money(f.balance))
      ("equity", money(f.equity))
      ("margin", money(f.margin))
      ("free_margin", money(f.free_margin))
      ("margin_level", round_to(f.margin_level, 2))
      ("total_pnl", money(f.pnl))
      ("leverage", a.setup.leverage)
      ("currency", a.setup.currency)
      ("timestamp", clock_.now_ms())
      ("open_positions", static_cast<int64_t>(a.open.size()));
}

json Engine::metrics_json(const Account& a) const {
  Members m;
  return metrics_members(a, m).take();
}

// Looks the rate up through the account's currency. If the account or the rate is missing, the
// position keeps its previous conversion_rate.
void Engine::mark(Position& p, const EffectivePrices& px) {
  std::optional<double> rate;
  if (auto it = accounts_.find(p.account_id); it != accounts_.end())
    rate = quote_rate(p.symbol_code, it->second.setup.currency);
  mark(p, px, rate);
}

// Takes a rate the caller already has, so a snapshot can look it up once for many positions.
void Engine::mark(Position& p, const EffectivePrices& px, std::optional<double> rate) {
  if (rate) p.conversion_rate = *rate;
  // The mark is the price the position would close at, so a new position starts out behind by the
  // spread.
  p.mark_price = p.side == kBuy ? px.bid : px.ask;
  // A BUY of 0.5 lots of 100000 opened at 1.08540 and marked at 1.08590 is 0.0005 x 50000 = 25 in
  // the quote currency, then times the rate.
  p.unrealized =
      (p.mark_price - p.avg_price) * p.qty * p.contract_size * (p.side == kBuy ? 1 : -1) * p.conversion_rate;
}

// Closed positions are left alone, as their mark is the closing price. An open one without a price
// keeps its last figures.
Position& Engine::fresh(Position& p) {
  if (p.open())
    if (auto px = prices_locked(p.account_id, p.symbol_code)) mark(p, *px);
  return p;
}

// ---------------------------------------------------------------- trigger books

Engine::PriceGroup& Engine::group(int64_t account, const std::string& code) {
  // The spread is looked up once per account and code; from then on group_of_ leads straight to
  // the group.
  auto key = std::make_pair(account, code);
  if (auto it = group_of_.find(key); it != group_of_.end()) return *it->second;
  // Spreads are fixed per account while the engine runs (a reset forgets them).
  auto spread = market_.spread(account, code);
  auto& list = groups_[code];
  PriceGroup* g = nullptr;
  // Equal spreads mean equal prices, so these accounts can share one set of books and one price
  // calculation per tick.
  for (auto& x : list)
    if (same_spread(x->spread, spread)) g = x.get();
  if (!g) {
    // Held by unique_ptr so that a group stays put when the list grows: group_of_ and the P&L
    // items keep plain pointers to it.
    list.push_back(std::make_unique<PriceGroup>());
    g = list.back().get();
    g->code = code;
    g->spread = spread;
    // Filled at once so that an exposure added before the next tick can be valued; it stays empty
    // when there is no price.
    g->px = prices_locked(account, code);
  }
  group_of_.emplace(std::move(key), g);
  return *g;
}

// Clears the old levels first, so it can be called again after a change and a level the trader has
// removed does not linger. Call it once the new values are in the position.
void Engine::arm(const Position& p) {
  disarm(p);
  if (!p.open()) return;
  PriceGroup& g = group(p.account_id, p.symbol_code);
  const int s = close_side(p.side);
  const bool buy = p.side == kBuy;
  // A BUY's stop fires as the bid falls to it, its take profit as the bid rises; a SELL's the other way on the ask.
  const int stop = buy ? 0 : 1, profit = buy ? 1 : 0;
  if (p.stop_loss) g.exits[s][stop].set(exit_key(p.id, kExitStopLoss), *p.stop_loss);
  if (p.take_profit) g.exits[s][profit].set(exit_key(p.id, kExitTakeProfit), *p.take_profit);
  if (p.ts_enabled && p.ts_distance) {
    // The trailing level sits in the same book as the fixed stop under its own key, so whichever
    // is reached first closes the position.
    if (p.ts_price) g.exits[s][stop].set(exit_key(p.id, kExitTrailing), *p.ts_price);
    // This book is not an exit: process_group uses it to find positions whose best price has just
    // been beaten.
    if (p.best_price) g.best[s].set(p.id, *p.best_price);
  }
}

// Removes the three kinds from both books without asking which were set, so it still works when
// the position's levels have already changed. It looks the group up without creating one.
void Engine::disarm(const Position& p) {
  auto it = group_of_.find({p.account_id, p.symbol_code});
  if (it == group_of_.end()) return;
  PriceGroup& g = *it->second;
  const int s = close_side(p.side);
  for (int kind : {kExitStopLoss, kExitTakeProfit, kExitTrailing})
    for (auto& book : g.exits[s]) book.remove(exit_key(p.id, kind));
  g.best[s].remove(p.id);
}

// An order that is not accepted ends up in no book, which makes this the right call after a status
// change as well.
void Engine::arm(const Order& o) {
  disarm(o);
  if (o.status != "accepted") return;
  PriceGroup& g = group(o.account_id, o.symbol_code);
  const bool buy = o.side == kBuy;
  // A BUY enters on the ask, a SELL on the bid; a limit waits for a better price, a stop for a worse one.
  auto& books = g.entries[buy ? 1 : 0];
  // Book 0 fires on a falling price and book 1 on a rising one. With the ask at 1.0855, a BUY
  // LIMIT at 1.0840 waits in book 0 and a BUY STOP at 1.0870 in book 1.
  if (o.type == kLimit) books[buy ? 0 : 1].set(o.id, *o.limit_price);
  else if (o.type == kStop || o.type == kStopLimit) books[buy ? 1 : 0].set(o.id, *o.stop_price);
}

// Clears both books, because a triggered stop-limit has changed its type and with it the book it
// belongs to.
void Engine::disarm(const Order& o) {
  auto it = group_of_.find({o.account_id, o.symbol_code});
  if (it == group_of_.end()) return;
  for (auto& book : it->second->entries[o.side == kBuy ? 1 : 0]) book.remove(o.id);
}

// Kept sorted by account and then side, so that the two sides of an account are neighbours;
// process_group counts on that. The reference is good until the next insertion.
Engine::Exposure& Engine::PriceGroup::exposure_of(int64_t account, int side) {
  const std::pair key{account, side};
  auto it = std::lower_bound(exposure.begin(), exposure.end(), key, [](const auto& x, const auto& k) { return x.first < k; });
  if (it == exposure.end() || it->first != key) it = exposure.insert(it, {key, Exposure{}});
  return it->second;
}

// Adds qty lots and count positions to the running sums, negative values taking them out. Two BUY
// lots of 100000 at 1.0850 and 1.0860 make volume 200000 and cost 217100; at a bid of 1.0870 the
// P&L is 217400 - 217100 = 300, without a look at either position.
void Engine::expose(Account& a, const Position& p, double qty, int count) {
  PriceGroup& g = group(a.setup.id, p.symbol_code);
  Exposure& e = g.exposure_of(a.setup.id, p.side);
  if (!e.account) e.way = rate_way(g, a.setup.currency);
  e.account = &a;
  const double volume = qty * p.contract_size;
  e.count += count;
  e.volume += volume;
  // Uses the position's present average, so volume must leave at the same average it came in with.
  // Change avg_price between the two calls, never before the first.
  e.cost += volume * p.avg_price;
  if (e.count <= 0) e.volume = e.cost = e.count = 0;  // no drift left behind
  revalue(a, g, p.side, e, quote_rate(p.symbol_code, a.setup.currency));
}

// P&L and margin are in the symbol's quote currency until the rate turns them
// into the account's; both follow that rate.
void Engine::revalue(Account& a, const PriceGroup& g, int side, Exposure& e, std::optional<double> rate) {
  // When no rate can be found, the last known one stays in force.
  if (rate) e.rate = *rate;
  double v = 0, m = 0;
  if (e.count > 0) {
    // Both sides share the formula: what the volume is worth now less what it cost, with the sign
    // turned for a SELL. Without a group price the previous P&L stands.
    if (g.px) v = ((side == kBuy ? g.px->bid : g.px->ask) * e.volume - e.cost) * (side == kBuy ? 1 : -1) * e.rate;
    else v = e.upnl;
    // Margin is taken from the opening cost, not from the current price: a cost of 108540 at
    // leverage 100 ties up 1085.40 before conversion. A leverage of 0 or less counts as 1.
    m = e.cost * e.rate / (a.setup.leverage > 0 ? a.setup.leverage : 1);
  }
  // The account's totals move by the difference from the exposure's previous share, so calling
  // this again with the same price changes nothing.
  a.upnl += v - e.upnl;
  e.upnl = v;
  a.margin_used += m - e.margin;
  e.margin = m;
  // Many small additions leave rounding dust; with no position open the true totals are 0. The
  // open set must therefore be updated before the exposure.
  if (a.open.empty()) a.upnl = a.margin_used = 0;
}

// The band is checked first, so an absurd price gets that message rather than one about the side.
// The side tests are negated comparisons and refuse a price equal to the market.
void Engine::check_entry_side(const Order& o, const EffectivePrices& px) const {
  const int d = o.digits;
  auto bad = [](const char* field, const std::string& m) { field_error(field, m); };
  if (o.type == kLimit || o.type == kStopLimit) check_band("limit_price", o.limit_price, px.ask, d);
  if (o.type == kStop || o.type == kStopLimit) check_band("stop_price", o.stop_price, px.ask, d);
  // A BUY LIMIT at or above the ask would fill at once: with the ask at 1.0855, 1.0854 passes and
  // 1.0855 is refused.
  if (o.type == kLimit) {
    if (o.side == kBuy && !(*o.limit_price < px.ask))
      bad("limit_price", "A BUY LIMIT must be below the ask (" + fmt(px.ask, d) + ")");
    if (o.side == kSell && !(*o.limit_price > px.bid))
      bad("limit_price", "A SELL LIMIT must be above the bid (" + fmt(px.bid, d) + ")");
  } else if (o.type == kStop || o.type == kStopLimit) {
    // For a stop-limit the trigger is compared with the market, while its limit price has passed
    // only the band check above.
    const char* name = o.type == kStop ? "STOP" : "STOP LIMIT";
    if (o.side == kBuy && !(*o.stop_price > px.ask))
      bad("stop_price", std::string("A BUY ") + name + " must trigger above the ask (" + fmt(px.ask, d) + ")");
    if (o.side == kSell && !(*o.stop_price < px.bid))
      bad("stop_price", std::string("A SELL ") + name + " must trigger below the bid (" + fmt(px.bid, d) + ")");
  }
}

// Missing levels are skipped, so a caller passes null for those it does not want judged. ref is
// the closing price for a market order or an open position and the entry price for a pending
// order.
void Engine::check_protective(int side, std::optional<double> sl, std::optional<double> tp, double ref,
                              const char* what) const {
  auto bad = [](const char* field, const std::string& m) { field_error(field, m); };
  const std::string r = fmt(ref, 8);
  check_band("stop_loss", sl, ref, 8);
  check_band("take_profit", tp, ref, 8);
  if (side == kBuy) {
    if (sl && !(*sl < ref)) bad("stop_loss", std::string("Stop loss of a BUY must be below ") + what + " (" + r + ")");
    if (tp && !(*tp > ref)) bad("take_profit", std::string("Take profit of a BUY must be above ") + what + " (" + r + ")");
  } else {
    if (sl && !(*sl > ref)) bad("stop_loss", std::string("Stop loss of a SELL must be above ") + what + " (" + r + ")");
    if (tp && !(*tp < ref)) bad("take_profit", std::string("Take profit of a SELL must be below ") + what + " (" + r + ")");
  }
}

// Two separate tests: the account must not already be under the margin call level, and the new
// volume must fit into free margin. qty is the volume that adds exposure, not necessarily the
// order's.
void Engine::check_margin(const Account& a, const std::string& code, double qty, double contract, double price) {
  if (!(qty > kEps)) return;  // nothing new: a netted order that only reduces
  if (settings_.margin_call_level > 0) {
    const Figures f = figures(a);
    // An account without positions has level 0 and would fail the comparison, hence the margin > 0
    // condition.
    if (f.margin > 0 && f.margin_level < settings_.margin_call_level)
      throw EngineError(422, "The margin level is below the margin call level of " + fmt(settings_.margin_call_level, 2) +
                                 " %; close positions first");
  }
  // A missing rate refuses the order, as margin valued at a guessed rate could be far off.
  const auto rate = quote_rate(code, a.setup.currency);
  if (!rate)
    throw EngineError(422, "No exchange rate turns " + code + " prices into " + a.setup.currency +
                               ", so the order's margin cannot be valued");
  // One lot of 100000 at 1.0854 with rate 1 and leverage 100 needs 1085.40.
  const double required = qty * contract * price * *rate / (a.setup.leverage > 0 ? a.setup.leverage : 1);
  const Figures f = figures(a);
  if (required > f.free_margin + kEps)
    field_error("qty", "Insufficient margin: the order needs " + fmt(required, 2) + " " + a.setup.currency +
                           ", free margin is " + fmt(f.free_margin, 2),
                "needs more free margin");
}

// ---------------------------------------------------------------- pushes

const PushText& Engine::order_text_of(const Order& o) {
  // The text is made once and reused for the push and the answer. Callers run dirty on a changed
  // record before they push it; keep that order when adding one.
  auto [it, made] = order_text_.try_emplace(o.id);
  if (made) it->second = push_text(order_text(o));
  return it->second;
}

// The position is marked at the current price only when its text is made, and on_tick drops these
// texts when a new price arrives.
const PushText& Engine::position_text_of(Position& p) {
  auto [it, made] = position_text_.try_emplace(p.id);
  if (made) it->second = push_text(position_text(fresh(p)));
  return it->second;
}

namespace {
// The record, with the event's name when there is one.
void publish_as(EventSink& sink, int64_t account, const std::string& topic, const PushText& record,
                const char* event_type) {
  // Without an event name the shared text goes out as it is. With one, a new text is built that
  // puts event_type in front of the same members, leaving the cached one unchanged.
  if (!event_type) return sink.publish_text(account, topic, record);
  sink.publish_text(account, topic,
                    push_text(TextMembers(record->size() + 48)("event_type", event_type).splice(*record).take()));
}
}  // namespace

void Engine::push_order(const Order& o, const char* event_type) {
  publish_as(sink_, o.account_id, "order:" + std::to_string(o.account_id), order_text_of(o), event_type);
}

void Engine::push_position(Position& p, const char* event_type) {
  publish_as(sink_, p.account_id, "position:" + std::to_string(p.account_id), position_text_of(p), event_type);
}

void Engine::push_trade(int64_t account, std::string trade) {
  sink_.publish_text(account, "trade:" + std::to_string(account), push_text(std::move(trade)));
}

// Sends at most once per interval unless forced. A call that comes too early just sets the dirty
// flag, and pump sends the then current figures later.
void Engine::push_metrics(Account& a, bool force) {
  const int64_t now = clock_.now_ms();
  if (!force && now - a.last_metrics_ms < settings_.metrics_interval_ms) {
    a.metrics_dirty = true;
    return;
  }
  // The figures, and the same figures under "metrics".
  TextMembers figures_text;
  // Written once and used twice below, so the outer and the nested figures carry the same
  // timestamp and values.
  const std::string figures = metrics_members(a, figures_text).take();
  sink_.publish_text(a.setup.id, "account:metrics:" + std::to_string(a.setup.id),
                     push_text(TextMembers(2 * figures.size() + 48)
                                   .splice(figures)
                                   .raw("metrics", figures)("type", "account_metrics")
                                   .take()));
  a.last_metrics_ms = now;
  a.metrics_dirty = false;
}

// Builds the list with the item writer that fill snapshots use and then parses it, so the answer
// has the same shape as those items.
json Engine::pnl_snapshot(int64_t account) {
  std::lock_guard lock(mu_);
  Account& a = account_ref(account);
  std::string list = "[";
  for (int64_t id : a.open) {
    if (list.size() > 1) list += ',';
    list += pnl_item_text(fresh(positions_.at(id)));
  }
  list += ']';
  return {{"positions", json::parse(list)}, {"ts", clock_.now_ms()}};
}

// Brings the cached items in line with the open positions by merging two lists in ascending id
// order. From items 3, 5, 8 and open ids 3, 8, 9 it keeps 3 and 8, drops 5 and makes 9. Equal
// counters mean nothing was opened or closed, and the items are returned as they are.
std::vector<Engine::PnlItem>& Engine::pnl_items(Account& a) {
  auto& items = a.items;
  if (a.items_at == a.open_changes) return items;
  a.items_at = a.open_changes;
  // A position opened or closed: the items of those still open go on.
  std::vector<PnlItem> next;
  next.reserve(a.open.size());
  auto old = items.begin();
  for (int64_t id : a.open) {
    while (old != items.end() && old->id < id) ++old;
    // A kept item still knows which values the stream last carried, which is what lets the next
    // snapshot leave out the unchanged ones.
    if (old != items.end() && old->id == id) {
      next.push_back(std::move(*old));
      continue;
    }
    PnlItem& it = next.emplace_back();
    it.id = id;
    // A plain pointer into positions_, so that container must keep its entries at their address.
    it.position = &positions_.at(id);
    it.group = &group(a.setup.id, it.position->symbol_code);
    it.way = rate_way(*it.group, a.setup.currency);
  }
  items = std::move(next);
  return items;
}

// Positions on one side of a group share the mark, and those of one account currency share the
// rate, so the number is formatted once and copied. A new value or another number of digits
// rewrites the text.
template <class Write>
const Engine::InlineText<64>& Engine::shared_text(SharedText& t, double value, int digits, Write&& write) {
  static_assert(kPnlMarkMax <= 64 && kPnlRateMax <= 64);
  if (t.text.empty() || t.value != value || t.digits != digits) {
    t.text.size = static_cast<uint8_t>(write(t.text.data) - t.text.data);
    t.value = value;
    t.digits = digits;
  }
  return t.text;
}

// How many items ahead of the current one push_snapshot asks the processor to load.
constexpr std::size_t kFetchAhead = 8;

// A snapshot's text, written by pointer into room made ahead of each item:
// its items cost copies, not a string's appends.
struct Engine::SnapshotText {
  // The string's size is the room made so far, not the length of the text; n holds that.
  std::string s;
  std::size_t n = 0;
  std::size_t items = 0;
  explicit SnapshotText(std::size_t capacity) : s(capacity < 64 ? 64 : capacity, '\0') { put("{\"positions\":["); }
  // Promises k writable bytes after the text so far and at least doubles when it has to grow.
  // Growing may move the buffer, so pointers from an earlier call are dead afterwards.
  char* room(std::size_t k) {
    if (n + k > s.size()) s.resize(std::max(n + k, 2 * s.size()));
    return s.data() + n;
  }
  // Tells the buffer how far the caller wrote. Bytes written after the last call are lost when the
  // next text begins.
  void end_at(char* p) { n = static_cast<std::size_t>(p - s.data()); }
  void put(std::string_view t) { end_at(put(room(t.size()), t)); }
  static char* put(char* p, std::string_view t) { return static_cast<char*>(std::memcpy(p, t.data(), t.size())) + t.size(); }
  // Cuts off the unused room before handing the string over.
  std::string take() {
    s.resize(n);
    return std::move(s);
  }
};

// Marks the position, compares it with what the item last sent, and writes either the whole item
// or its id with the changed parts. It returns false, adding nothing, when a partial snapshot has
// nothing new to say.
bool Engine::append_item(PnlItem& it, uint64_t pass, bool full, SnapshotText& out) {
  Position& p = *it.position;
  RateWay& w = it.group->rates[it.way];
  if (it.group->px) {
    // The first item of a currency in this pass works the rate out; the others find the pass
    // number already set and reuse it, even when the result was no rate.
    if (w.pass != pass) {
      w.pass = pass;
      w.value = group_rate(*it.group, w);
    }
    mark(p, *it.group->px, w.value);
  } else {
    fresh(p);
  }
  // An item that was not written before goes out whole even in a partial snapshot, since the page
  // has nothing to merge a part into.
  const bool all = full || !it.written;
  const bool head = !it.written || p.qty != it.qty || p.avg_price != it.avg;
  const bool tail = !it.written || p.stop_loss != it.sl || p.take_profit != it.tp || p.ts_enabled != it.ts_enabled ||
                    p.ts_price != it.ts_price || p.best_price != it.best;
  // A change of volume or average price makes the figures count as moved too, as they depend on
  // both.
  const bool moved = head || p.mark_price != it.mark || p.unrealized != it.upnl;
  const bool rate = !it.written || p.conversion_rate != it.rate;
  // Nothing of this position moved since the stream last carried it.
  if (!all && !head && !tail && !moved && !rate) return false;
  it.written = true;
  // The head is rendered again only when its inputs change; a full snapshot otherwise copies the
  // kept text. The tail works the same way.
  if (head) {
    it.head.clear();
    append_pnl_head(it.head, p);
    it.qty = p.qty;
    it.avg = p.avg_price;
  }
  if (tail) {
    it.tail.clear();
    append_pnl_tail(it.tail, p);
    it.sl = p.stop_loss;
    it.tp = p.take_profit;
    it.ts_enabled = p.ts_enabled;
    it.ts_price = p.ts_price;
    it.best = p.best_price;
  }
  // Slot 0 holds the bid text for BUY positions and slot 1 the ask text for SELL ones.
  const auto& mark_text = shared_text(it.group->marks[p.side == kBuy ? 0 : 1], p.mark_price, p.digits,
                                      [&](char* s) { return write_pnl_mark(s, p); });
  // The digits are given as a constant 0, so here only the value decides whether the text is
  // rewritten.
  const auto& rate_text = shared_text(w.text, p.conversion_rate, 0, [&](char* s) { return write_pnl_rate(s, p); });
  // The inline texts are copied whole: room for their full length.
  char* o = out.room(1 + std::max<std::size_t>(it.head.size(), 32) + sizeof mark_text.data + kPnlFiguresMax +
                     sizeof rate_text.data + it.tail.size());
  // The counter doubles as the comma rule: the first item gets none.
  if (out.items++) *o++ = ',';
  // Between full snapshots an item carries its id and what moved; the page
  // merges it into the position it holds.
  if (all || head) {
    o = SnapshotText::put(o, it.head);
  } else {
    // The short form takes 6 characters and up to 24 for the number, within the 32 that the room
    // above allows for.
    o = SnapshotText::put(o, "{\"id\":");
    o = std::to_chars(o, o + 24, it.id).ptr;
  }
  if (all || moved) {
    // Unmoved, the figures' values are those they were last written for.
    o = write_pnl_figures(mark_text.put(o), p);
    it.mark = p.mark_price;
    it.upnl = p.unrealized;
  }
  if (all || rate) {
    o = rate_text.put(o);
    it.rate = p.conversion_rate;
  }
  // The tail's text ends with the brace that closes the item; when the tail is left out, the brace
  // is written here.
  if (all || tail) o = SnapshotText::put(o, it.tail);
  else *o++ = '}';
  out.end_at(o);
  return true;
}

// With a list of ids it sends those positions whole, after a fill. Without one it is the periodic
// snapshot of the account, which may be partial and is dropped if nothing moved.
void Engine::push_snapshot(Account& a, const std::vector<int64_t>* only) {
  const uint64_t pass = ++pass_;
  SnapshotText text(only ? 512 : a.snapshot_size + 64);
  if (only) {
    // A fill's positions, whole, from their items where they have one: the
    // items follow the open positions at the next periodic snapshot, not at each fill.
    for (int64_t id : *only) {
      // A position this fill has closed is no longer open and is left out. The test also keeps the
      // search below from using an old item of a closed position.
      if (!a.open.count(id)) continue;
      auto it = std::lower_bound(a.items.begin(), a.items.end(), id, [](const PnlItem& x, int64_t k) { return x.id < k; });
      if (it != a.items.end() && it->id == id) {
        // Writing through the item records what was sent, so the next partial snapshot does not
        // repeat it.
        append_item(*it, pass, true, text);
      } else {
        if (text.items++) text.put(",");
        text.put(pnl_item_text(fresh(positions_.at(id))));
      }
    }
  } else {
    // Every so often a snapshot carries every figure of every position, so a
    // page that missed one (a list loaded while a snapshot was on its way)
    // is whole again within seconds.
    const bool full = a.partial_snapshots >= settings_.pnl_full_every - 1;
    // With pnl_full_every at 10, nine partial snapshots are followed by a full one and the count
    // starts again.
    a.partial_snapshots = full ? 0 : a.partial_snapshots + 1;
    auto& items = pnl_items(a);
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The positions lie apart in memory: each is fetched a few items ahead
      // so that the item does not wait for it.
      if (i + kFetchAhead < items.size()) {
        // Fetches the cache lines from digits up to symbol_code, which relies on those fields
        // standing in that order in Position. It is a hint for speed; the text does not depend on
        // it.
        const Position& p = *items[i + kFetchAhead].position;
        const char* first = reinterpret_cast<const char*>(&p.digits);
        const char* last = reinterpret_cast<const char*>(&p.symbol_code);
        for (; first < last; first += 64) __builtin_prefetch(first);
        __builtin_prefetch(last - 1);
      }
      append_item(items[i], pass, full, text);
    }
  }
  // The timer and the flag are reset even when nothing is sent, so pump waits a full interval
  // before it compares again.
  const int64_t now = clock_.now_ms();
  a.last_snapshot_ms = now;
  a.pnl_dirty = false;
  // Nothing moved that the page does not hold already.
  if (!only && text.items == 0) return;
  // The closing text needs at most 7 + 24 + 1 = 32 characters.
  char* o = text.room(48);
  o = SnapshotText::put(o, "],\"ts\":");
  o = std::to_chars(o, o + 24, now).ptr;
  *o++ = '}';
  text.end_at(o);
  // Remembered as the starting capacity of the next periodic snapshot, which saves growing the
  // buffer step by step.
  if (!only) a.snapshot_size = text.n;
  sink_.publish_text(a.setup.id, "positions:pnl:" + std::to_string(a.setup.id), push_text(text.take()));
}

// Uses up a trade id with each call, so it is to be called once per trade. The side is the
// order's, which for a close is opposite to the position's.
std::string Engine::trade_text(const Order& o, const Position& p, double qty, double price, double realized,
                              const char* kind) {
  const int64_t id = next_trade_++;
  return TextMembers()
      ("id", id)
      ("trade_id", id)
      ("order_id", o.id)
      ("position_id", p.id)
      ("account_id", p.account_id)
      ("symbol_id", p.symbol_id)
      ("symbol_code", p.symbol_code)
      ("side", o.side)
      ("qty", round_to(qty, 2))
      ("price", round_to(price, p.digits))
      ("realized_pnl", money(realized))
      ("kind", kind)
      ("executed_at", iso_ms(clock_.now_ms()))
      .take();
}

// ---------------------------------------------------------------- fills

void Engine::filled(Order& o, double price, int64_t position_id) {
  // Sets the order's final state and marks it dirty, but leaves the push to the caller, who sends
  // it once the position is settled too.
  const int64_t now = clock_.now_ms();
  o.status = "filled";
  o.fill_price = round_to(price, o.digits);
  o.filled_ms = now;
  o.updated_ms = now;
  o.position_id = position_id;
  dirty(o);
}

// Adds a charge per lot and a percentage of the traded value. At 0.01 %, 0.5 lots of 100000 at
// 1.0854 are worth 54270 and add 5.427 before conversion. The account is marked dirty here, but
// the position is left to the caller.
void Engine::charge_commission(Account& a, Position& p, double qty, double price) {
  double c = settings_.commission_per_lot * qty;
  if (settings_.commission_percent > 0) {
    // Falls back to the position's last rate, so a missing quote does not make the trade free.
    const double rate = quote_rate(p.symbol_code, a.setup.currency).value_or(p.conversion_rate);
    c += settings_.commission_percent / 100 * qty * p.contract_size * price * rate;
  }
  c = money(c);
  if (!(c > 0)) return;
  // Charges are realized at once: the position's realized P&L is its net result.
  p.commission = money(p.commission + c);
  p.realized = money(p.realized - c);
  a.balance = money(a.balance - c);
  a.metrics_dirty = true;
  dirty_account(a.setup.id);
}

// Charges open positions once per UTC day boundary passed since the last call, whichever way they
// face.
void Engine::charge_swap(int64_t now) {
  constexpr int64_t kDay = 86'400'000;
  // Rounds down for negative times too: 1 ms before the epoch is day -1, where plain division
  // would give 0.
  const int64_t day = now >= 0 ? now / kDay : -((-now + kDay - 1) / kDay);
  // The first call just notes the day, so nothing is charged for the time before it.
  if (!swap_day_) swap_day_ = day;
  // Days without a call are charged together: from day 100 to day 103 makes three nights. A clock
  // set back gives 0 or less and leaves the noted day as it is.
  const int64_t nights = day - *swap_day_;
  if (nights <= 0) return;
  swap_day_ = day;
  for (auto& [id, a] : accounts_) {
    for (int64_t pid : a.open) {
      Position& p = positions_.at(pid);
      const double c =
          money(settings_.swap_per_night * static_cast<double>(nights) * p.qty * p.contract_size * p.avg_price * p.conversion_rate);
      if (!(c > 0)) continue;
      // The charge is kept as a negative swap and has already left the realized result and the
      // balance, so later sums must not subtract it again.
      p.swap = money(p.swap - c);
      p.realized = money(p.realized - c);
      a.balance = money(a.balance - c);
      a.metrics_dirty = a.pnl_dirty = true;
      dirty(p);
      dirty_account(id);
    }
  }
}

// Returns the first open position in the symbol, or null. Netting orders are booked against this
// one.
Position* Engine::netted(const Account& a, const std::string& code) {
  for (int64_t id : a.open) {
    Position& p = positions_.at(id);
    if (p.symbol_code == code) return &p;
  }
  return nullptr;
}

// The part of an order that adds risk. With netting and a BUY of 1.0 open, a SELL of 1.5 counts
// 0.5 and a SELL of 0.4 counts 0, which check_margin lets through without further tests.
double Engine::new_exposure(const Account& a, const Order& o) {
  if (!settings_.netting) return o.qty;
  const Position* p = netted(a, o.symbol_code);
  if (!p || p->side == o.side) return o.qty;
  return std::max(0.0, round_to(o.qty - p->qty, 8));
}

// Slippage works against the trader on both sides: it raises the price of a BUY and lowers that of
// a SELL.
double Engine::market_price(int side, const EffectivePrices& px, const std::string& code) const {
  const double slip = settings_.slippage_points * pip_value(code);
  return side == kBuy ? px.ask + slip : px.bid - slip;
}

// Books an order at a given price. Without netting, or with nothing open in the symbol, it opens a
// position; in the same direction it adds to the existing one; in the opposite direction it
// reduces, closes or reverses it.
Position& Engine::fill(Account& a, Order& o, double price) {
  Position* cur = settings_.netting ? netted(a, o.symbol_code) : nullptr;
  if (!cur) return open_position(a, o, price, o.qty);
  if (cur->side == o.side) {
    add_to(a, *cur, o, price);
    return *cur;
  }
  // The opposite order closes what it covers; what is left over opens the other way.
  const double part = std::min(cur->qty, o.qty);
  // A SELL of 1.5 against a BUY of 1.0 closes 1.0 and opens a SELL of 0.5.
  const double rest = round_to(o.qty - part, 8);
  // Charged before the close, so that close_part saves and pushes the position with the commission
  // already in its result.
  charge_commission(a, *cur, part, price);
  close_part(a, *cur, part, price, "netting");
  if (rest > kEps) return open_position(a, o, price, rest);
  // Fully absorbed: the order is linked to the position it reduced and no new one is made.
  filled(o, price, cur->id);
  push_order(o);
  return *cur;
}

void Engine::add_to(Account& a, Position& p, Order& o, double price) {
  expose(a, p, -p.qty, 0);  // the old volume leaves at its old price, the whole comes back at the new
  const double qty = p.qty + o.qty;
  // The average is weighted by volume: 1 lot at 1.0850 plus 1 lot at 1.0860 gives 1.0855. p.qty
  // must still be the old volume here.
  p.avg_price = round_to((p.avg_price * p.qty + round_to(price, p.digits) * o.qty) / qty, p.digits);
  p.qty = round_to(qty, 8);
  p.initial_qty = round_to(p.initial_qty + o.qty, 8);
  // An order without its own levels leaves the position's levels as they were.
  if (o.stop_loss) p.stop_loss = o.stop_loss;
  if (o.take_profit) p.take_profit = o.take_profit;
  // Comes back at the new average; the count stays, as it is still one position.
  expose(a, p, p.qty, 0);
  arm(p);
  charge_commission(a, p, o.qty, price);
  filled(o, price, p.id);
  if (auto px = prices_locked(a.setup.id, p.symbol_code)) mark(p, *px);
  dirty(p);
  push_order(o);
  push_position(p, "position.updated");
  push_trade(a.setup.id, trade_text(o, p, o.qty, round_to(price, p.digits), 0, "open"));
  after_fill(a, p.id);
}

// qty is separate from the order's own volume, because after a reversal only the remainder opens.
Position& Engine::open_position(Account& a, Order& o, double price, double qty) {
  const auto sym = market_.symbol_by_id(o.symbol_id);
  const int64_t now = clock_.now_ms();
  Position p;
  p.id = next_position_++;
  p.account_id = a.setup.id;
  p.symbol_id = o.symbol_id;
  p.symbol_code = o.symbol_code;
  p.digits = o.digits;
  p.side = o.side;
  p.qty = p.initial_qty = round_to(qty, 8);
  // A symbol the market no longer knows falls back to a contract of 100000.
  p.contract_size = sym ? sym->contract_size : 100000;
  p.avg_price = round_to(price, o.digits);
  p.stop_loss = o.stop_loss;
  p.take_profit = o.take_profit;
  p.opened_ms = now;
  p.order_id = o.id;
  p.comment = o.comment;
  // A first mark, so that the opening push already carries a P&L; without a price the figures stay
  // at their defaults.
  if (auto px = prices_locked(a.setup.id, p.symbol_code)) mark(p, *px);
  filled(o, price, p.id);

  auto& stored = positions_.emplace(p.id, std::move(p)).first->second;
  // Must come before expose: revalue sets the account's totals to 0 while the open set is empty
  // and would wipe the new position's share.
  a.add_open(stored.id);
  expose(a, stored, stored.qty, 1);
  arm(stored);
  charge_commission(a, stored, stored.qty, stored.avg_price);
  dirty(stored);

  push_order(o);
  push_position(stored, "position.opened");
  push_trade(a.setup.id, trade_text(o, stored, stored.qty, stored.avg_price, 0, "open"));
  after_fill(a, stored.id);
  return stored;
}

// Manual closes, netting, exit levels and stop-outs come through here. It books the result,
// records the close as a filled market order of the opposite side, and drops the position from
// books and exposure when nothing is left.
void Engine::close_part(Account& a, Position& p, double qty, double price, const std::string& reason) {
  const int64_t now = clock_.now_ms();
  price = round_to(price, p.digits);
  const double dir = p.side == kBuy ? 1 : -1;
  // The result is fixed at the rate of this moment; without one, the position's last rate is used.
  if (auto rate = quote_rate(p.symbol_code, a.setup.currency)) p.conversion_rate = *rate;
  // A SELL of 1 lot of 100000 from 1.0860 to 1.0850 gives -0.0010 x 100000 x -1 = 100 before
  // conversion.
  const double realized = money((price - p.avg_price) * qty * p.contract_size * dir * p.conversion_rate);
  p.realized += realized;
  // Partial closes add up here, so exit_value divided by the volume closed is the average exit
  // price.
  p.exit_value += qty * price;
  p.qty = round_to(p.qty - qty, 8);
  a.balance = money(a.balance + realized);
  dirty_account(a.setup.id);

  Order c;
  c.id = next_order_++;
  c.account_id = a.setup.id;
  c.symbol_id = p.symbol_id;
  c.symbol_code = p.symbol_code;
  c.digits = p.digits;
  c.side = p.side == kBuy ? kSell : kBuy;
  c.type = c.placed_type = kMarket;
  c.qty = qty;
  c.status = "filled";
  c.comment = "close:" + reason;
  c.created_ms = c.updated_ms = now;
  c.filled_ms = now;
  c.fill_price = price;
  c.position_id = p.id;
  // Sets the engine's own closing order apart from one a client has placed.
  c.closing = true;
  auto& order = orders_.emplace(c.id, std::move(c)).first->second;
  dirty(order);

  const bool full = p.qty <= kEps;
  if (full) {
    // p.qty already has qty taken off, so the sum is the volume held before, and the exposure
    // gives up exactly what it took.
    const double rest = qty + p.qty;  // what leaves the exposure, rounding dust included
    p.qty = 0;
    p.closed_ms = now;
    p.close_reason = reason;
    p.unrealized = 0;
    p.mark_price = price;
    // Before expose, so that closing the last position lets revalue clear the account's totals.
    a.remove_open(p.id);
    disarm(p);
    expose(a, p, -rest, -1);
  } else {
    // The rest stays one open position at the same average price, hence no change in the count.
    expose(a, p, -qty, 0);
  }
  dirty(p);

  push_order(order);
  push_position(p, full ? "position.closed" : "position.partially_closed");
  push_trade(a.setup.id, trade_text(order, p, qty, price, realized, "close"));
  after_fill(a, p.id);
}

void Engine::after_fill(Account& a, int64_t position_id) {
  // A fill's snapshot carries the positions it changed (the periodic ones
  // carry them all). Inside a tick the account's metrics and snapshot follow
  // once, after all of that tick's fills.
  if (in_tick_) {
    // One entry per account gathers the positions its fills touched; on_tick sends them together
    // when the groups are done.
    auto it = std::find_if(tick_fills_.begin(), tick_fills_.end(), [&](auto& f) { return f.first == a.setup.id; });
    if (it == tick_fills_.end()) tick_fills_.push_back({a.setup.id, {position_id}});
    else it->second.push_back(position_id);
    return;
  }
  // The metrics may be held back by their interval, but the snapshot of the changed position goes
  // out at once.
  push_metrics(a);
  const std::vector<int64_t> only{position_id};
  push_snapshot(a, &only);
}

// ---------------------------------------------------------------- orders

Order Engine::prepare_order(int64_t account, const json& body, double& price) {
  // Checks a request completely and returns an order without an id, stored nowhere. check_order
  // and place_order share it, so a trial run applies the same rules as the real one. price comes
  // back as the expected fill or entry price, which is also what margin is valued at.
  if (!body.is_object()) throw EngineError(422, "The order must be a JSON object");
  check_own_account(account, body);
  Account& a = account_ref(account);
  const PlaceOrderRequest r = read_place_order(body);

  Order o;
  o.account_id = account;
  const SymbolInfo sym = require_symbol(market_, r.symbol_id);
  o.symbol_id = sym.id;
  o.symbol_code = sym.code;
  o.digits = sym.digits;
  o.side = r.side;
  o.type = o.placed_type = r.type;
  check_volume(sym, r.qty);
  o.qty = round_to(r.qty, 8);
  o.stop_loss = r.stop_loss;
  o.take_profit = r.take_profit;
  if (r.comment) o.comment = *r.comment;
  if (r.client_order_id) o.client_order_id = *r.client_order_id;
  o.limit_price = r.limit_price;
  o.stop_price = r.stop_price;
  const bool needs_limit = o.type == kLimit || o.type == kStopLimit;

  const EffectivePrices px = prices_or_throw(account, sym.code);
  if (o.type == kMarket) {
    price = market_price(o.side, px, sym.code);
    // Exit levels are compared with the side the position would close on. Measured from the ask, a
    // BUY's stop between bid and ask would pass and fire on the next tick.
    check_protective(o.side, o.stop_loss, o.take_profit, o.side == kBuy ? px.bid : px.ask, "the current price");
  } else {
    check_entry_side(o, px);
    // A stop-limit is valued at its limit, since that is the price it finally waits for.
    price = needs_limit ? *o.limit_price : *o.stop_price;
    check_protective(o.side, o.stop_loss, o.take_profit, price, "the entry price");
  }
  // Pending orders need the margin at placement too, though none is set aside; try_fill_pending
  // checks again when the price is reached.
  check_margin(a, sym.code, new_exposure(a, o), sym.contract_size, price);
  return o;
}

// Runs the checks and drops the order: no order id is used and no order is stored.
void Engine::check_order(int64_t account, const json& body) {
  std::lock_guard lock(mu_);
  double price = 0;
  prepare_order(account, body, price);
}

std::string Engine::place_order(int64_t account, const json& body) {
  std::unique_lock lock(mu_);
  double price = 0;
  Order o = prepare_order(account, body, price);
  Account& a = account_ref(account);
  const int64_t now = clock_.now_ms();
  // Taken after the checks, so a refused request uses up no id.
  o.id = next_order_++;
  o.created_ms = o.updated_ms = now;
  o.status = "accepted";
  auto& stored = orders_.emplace(o.id, std::move(o)).first->second;
  std::string out;
  // A market order fills within the request, and the answer is its record with the position added
  // under its own key. Others are armed and wait for a tick.
  if (stored.type == kMarket) {
    Position& p = fill(a, stored, price);
    const std::string &order = *order_text_of(stored), &position = *position_text_of(p);
    out = TextMembers(order.size() + position.size() + 16).splice(order).raw("position", position).take();
  } else {
    arm(stored);
    dirty(stored);
    push_order(stored);
    out = *order_text_of(stored);
  }
  // commit is given the lock and the finished answer; no record is touched after this.
  return commit(lock, std::move(out));
}

// Works on one order whose level a tick has reached. If it returns with the status still accepted,
// the caller puts the order back into the books.
void Engine::try_fill_pending(Order& o, const EffectivePrices& px) {
  const bool buy = o.side == kBuy;
  const int64_t now = clock_.now_ms();
  if (o.type == kStopLimit) {
    // The trigger only changes the type, and the limit test below runs in the same call. A BUY
    // with stop 1.0870 and limit 1.0875 therefore fills at once at an ask of 1.0872; at 1.0880 it
    // goes on waiting as a limit.
    if (!(buy ? px.ask >= *o.stop_price : px.bid <= *o.stop_price)) return;
    o.type = kLimit;  // from here it waits for its limit price
    o.triggered_ms = now;
    o.updated_ms = now;
    dirty(o);
    push_order(o);
  }
  bool hit = false;
  if (o.type == kLimit) hit = buy ? px.ask <= *o.limit_price : px.bid >= *o.limit_price;
  else if (o.type == kStop) hit = buy ? px.ask >= *o.stop_price : px.bid <= *o.stop_price;
  if (!hit) return;

  // Out of the books before the fill, so a finished or rejected order cannot be reached again.
  disarm(o);
  Account& a = account_ref(o.account_id);
  // Fills at the tick's price, not at the order's level: a BUY STOP at 1.0870 fills at 1.0880 when
  // the ask jumps there.
  const double price = buy ? px.ask : px.bid;
  const auto sym = market_.symbol_by_id(o.symbol_id);
  try {
    // Free margin may have shrunk since the order was placed. No client waits for this call, so a
    // refusal becomes the order's status and reason instead of an error.
    check_margin(a, o.symbol_code, new_exposure(a, o), sym ? sym->contract_size : 100000, price);
  } catch (const EngineError& e) {
    o.status = "rejected";
    o.reject_reason = e.what();
    o.updated_ms = now;
    dirty(o);
    push_order(o);
    return;
  }
  fill(a, o, price);
}

json Engine::list_orders(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  const OrderFilter f = read_order_filter(q);
  std::vector<const Order*> found;
  for (const auto& [id, o] : orders_) {
    if (o.account_id != account) continue;
    if (!f.statuses.empty() && !f.statuses.count(o.status)) continue;
    // Matches the present type or the one it was placed with, so a triggered stop-limit is found
    // under either.
    if (!f.types.empty() && !f.types.count(o.type) && !f.types.count(o.placed_type)) continue;
    if (f.symbol_id && o.symbol_id != *f.symbol_id) continue;
    found.push_back(&o);
  }
  // Ids rise with time, so this is newest first.
  std::sort(found.begin(), found.end(), [](const Order* x, const Order* y) { return x->id > y->id; });
  json out = json::array();
  for (const Order* o : found) out.push_back(to_json(*o));
  return out;
}

json Engine::get_order(int64_t account, int64_t id) {
  std::lock_guard lock(mu_);
  return to_json(order_ref(account, id, false));
}

// Validates a changed copy and writes it back at the end, so a refused change leaves the stored
// order and its armed level as they were.
std::string Engine::modify_order(int64_t account, int64_t id, const json& body) {
  if (!body.is_object()) throw EngineError(422, "The changes must be a JSON object");
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  Order& o = order_ref(account, id, true);
  const ModifyOrderRequest r = read_modify_order(body);
  Order n = o;
  bool entry_changed = false;
  // A change has three states: absent leaves the field alone, null and a value are both requests.
  // For a price the order type needs, null is refused.
  auto entry = [&](const char* field, const Change<double>& change, std::optional<double>& slot, bool used) {
    if (!change) return;
    const std::optional<double>& v = *change;
    if (!used) {
      // A client may send the whole form: null or 0 in a field this type does not use is accepted
      // and ignored.
      if (v && *v != 0)
        field_error(field, std::string("This order type has no ") + field, "not used by this order type");
      return;
    }
    if (!v || *v <= 0) field_error(field, std::string(field) + " must be a price above 0", "must be a price above 0");
    // Sending the same price again is no change, so an order the market has moved close to can
    // still get a new stop loss.
    if (!slot || std::fabs(*slot - *v) > kEps) entry_changed = true;
    slot = v;
  };
  entry("limit_price", r.limit_price, n.limit_price, n.type == kLimit || n.type == kStopLimit);
  // A triggered stop-limit waits on its limit; its stop no longer matters.
  entry("stop_price", r.stop_price, n.stop_price, n.type == kStop || n.type == kStopLimit);
  // Here null is a valid change and removes the level.
  if (r.stop_loss) n.stop_loss = *r.stop_loss;
  if (r.take_profit) n.take_profit = *r.take_profit;
  const auto sym = require_symbol(market_, n.symbol_id);
  if (r.qty) {
    check_volume(sym, *r.qty);
    n.qty = round_to(*r.qty, 8);
  }
  if (entry_changed) check_entry_side(n, prices_or_throw(account, n.symbol_code));
  const double ref = (n.type == kLimit || n.type == kStopLimit) ? *n.limit_price : *n.stop_price;
  check_protective(n.side, n.stop_loss, n.take_profit, ref, "the entry price");
  // Margin is looked at again only when volume or entry price changes, so exit levels can be
  // edited while free margin is short.
  if (n.qty != o.qty || entry_changed) {
    Account& a = account_ref(account);
    check_margin(a, sym.code, new_exposure(a, n), sym.contract_size, ref);
  }
  n.version = o.version + 1;
  n.updated_ms = clock_.now_ms();
  o = n;
  // Rearming removes the old level by id and side, which a modification cannot alter.
  arm(o);
  dirty(o);
  push_order(o, "order.modified");
  return commit(lock, std::string(*order_text_of(o)));
}

std::string Engine::cancel_order(int64_t account, int64_t id) {
  std::unique_lock lock(mu_);
  Order& o = order_ref(account, id, true);
  // The order stays in orders_ under its new status; just its level leaves the books.
  o.status = "cancelled";
  o.updated_ms = clock_.now_ms();
  disarm(o);
  dirty(o);
  push_order(o);
  return commit(lock, std::string(*order_text_of(o)));
}

// ---------------------------------------------------------------- positions

json Engine::list_positions(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  // Called for its check: an account the market does not know gives 404 here instead of an empty
  // list.
  account_ref(account);
  const PositionFilter f = read_position_filter(q);
  std::vector<Position*> found;
  for (auto& [id, p] : positions_) {
    if (p.account_id != account || (f.open_only && !p.open()) || (f.symbol_id && p.symbol_id != *f.symbol_id)) continue;
    found.push_back(&p);
  }
  // Newest first; positions opened in the same millisecond are put in order by id, so the list
  // does not shuffle between calls.
  std::sort(found.begin(), found.end(), [](const Position* x, const Position* y) {
    return x->opened_ms != y->opened_ms ? x->opened_ms > y->opened_ms : x->id > y->id;
  });
  const int64_t per_page = f.per_page;
  json list = json::array();
  for (size_t i = 0; i < found.size() && static_cast<int64_t>(i) < per_page; ++i) list.push_back(to_json(fresh(*found[i])));
  const int64_t total = static_cast<int64_t>(found.size());
  return {{"positions", list},
          {"meta", {{"total", total}, {"page", 1}, {"per_page", per_page}, {"last_page", std::max<int64_t>(1, (total + per_page - 1) / per_page)}}}};
}

json Engine::get_position(int64_t account, int64_t id) {
  std::lock_guard lock(mu_);
  return to_json(fresh(position_ref(account, id, false)));
}

// Closes the whole position when the body names no volume, otherwise the part asked for. Neither
// the closed part nor the rest may fall below the symbol's minimum, except that the whole can go
// whatever its size.
std::string Engine::close_position(int64_t account, int64_t id, const json& body) {
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  Position& p = position_ref(account, id, true);
  const auto sym = require_symbol(market_, p.symbol_id);
  double qty = p.qty;
  {
    auto v = read_close_qty(body);
    if (v) {
      if (!(*v > 0)) throw EngineError(422, "Volume to close must be greater than 0");
      // A volume under the minimum passes if it covers the position; otherwise a small remainder
      // could not be closed.
      if (*v < sym.volume_min - kEps && *v < p.qty - kEps)
        throw EngineError(422, "Volume to close must be at least " + fmt(sym.volume_min, 8) + " lots");
      if (*v > p.qty + kEps)
        throw EngineError(422, "Volume to close exceeds the position's " + fmt(p.qty, 2) + " lots");
      const double step = sym.volume_step > 0 ? sym.volume_step : 0.01;
      if (std::fabs(*v / step - std::round(*v / step)) > 1e-6)
        throw EngineError(422, "Volume must be a multiple of " + fmt(step, 8) + " lots");
      const double rest = p.qty - *v;
      // With a minimum of 0.1, closing 0.1 of 0.15 would leave 0.05 that the symbol does not
      // allow, so it is refused.
      if (rest > kEps && rest < sym.volume_min - kEps)
        throw EngineError(422, "The volume left open would be below the minimum of " + fmt(sym.volume_min, 8) + " lots");
      // When nothing real would be left, the position's own volume is used, so no dust stays open.
      qty = rest > kEps ? *v : p.qty;
    }
  }
  const EffectivePrices px = prices_or_throw(account, p.symbol_code);
  Account& a = account_ref(account);
  close_part(a, p, qty, market_price(p.side == kBuy ? kSell : kBuy, px, p.symbol_code), "manual");
  return commit(lock, std::string(*position_text_of(p)));
}

std::string Engine::close_all(int64_t account, const Query& q) {
  std::unique_lock lock(mu_);
  check_own_account(account, q);
  Account& a = account_ref(account);
  const std::string filter = read_close_all_filter(q);
  // The ids are collected first, because close_part takes positions out of a.open and would upset
  // a loop over it.
  std::vector<int64_t> ids;
  for (int64_t id : a.open) {
    const Position& p = fresh(positions_.at(id));
    // Judged on the rounded amount, so a position whose P&L rounds to 0 is neither positive nor
    // negative.
    if (filter == "positive" && !(money(p.unrealized) > 0)) continue;
    if (filter == "negative" && !(money(p.unrealized) < 0)) continue;
    ids.push_back(id);
  }
  int total = 0, failed = 0;
  std::string closed = "[";
  for (int64_t id : ids) {
    Position& p = positions_.at(id);
    auto px = prices_locked(account, p.symbol_code);
    // A symbol without a price is counted as failed and stays open; the others still close.
    if (!px) {
      ++failed;
      continue;
    }
    close_part(a, p, p.qty, market_price(p.side == kBuy ? kSell : kBuy, *px, p.symbol_code), "manual");
    if (total++) closed += ',';
    closed += std::to_string(id);
  }
  closed += ']';
  return commit(lock, TextMembers()("total", total)("total_failed", failed).raw("closed", closed).take());
}

std::string Engine::update_sltp(int64_t account, int64_t id, const json& body) {
  if (!body.is_object()) throw EngineError(422, "The changes must be a JSON object");
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  Position& p = position_ref(account, id, true);
  const ProtectionChange r = read_protection(body);
  // A field missing from the request keeps the old level, while a null in it clears the level.
  auto sl = r.stop_loss.value_or(p.stop_loss), tp = r.take_profit.value_or(p.take_profit);
  const EffectivePrices px = prices_or_throw(account, p.symbol_code);
  // Only a changed level is checked: an old level stays valid where it is.
  check_protective(p.side, sl != p.stop_loss ? sl : std::nullopt, tp != p.take_profit ? tp : std::nullopt,
                   p.side == kBuy ? px.bid : px.ask, "the current price");
  p.stop_loss = sl;
  p.take_profit = tp;
  // After both fields are set, as arming reads them from the position.
  arm(p);
  dirty(p);
  push_position(p, "position.updated");
  return commit(lock, std::string(*position_text_of(p)));
}

std::string Engine::update_trailing(int64_t account, int64_t id, const json& body) {
  if (!body.is_object()) throw EngineError(422, "The changes must be a JSON object");
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  Position& p = position_ref(account, id, true);
  const TrailingRequest r = read_trailing(body);
  std::string message;
  if (r.enabled) {
    const std::string& type = r.distance_type;
    const double pip = pip_value(p.symbol_code);
    // The distance is stored as a price difference: 20 pips with a pip of 0.0001 become 0.0020.
    // Other types are taken as a price difference already.
    const double dist = type == "pips" ? r.distance * pip : r.distance;
    const EffectivePrices px = prices_or_throw(account, p.symbol_code);
    // Tracking starts from the current closing price, so enabling it again forgets an earlier best
    // price.
    const double best = p.side == kBuy ? px.bid : px.ask;
    // The level must stay a price: a BUY's may not fall to 0 or below, and no level may overflow.
    if (!(dist < best))
      field_error("distance", "distance must be less than the price (" + fmt(best, p.digits) + ")",
                  "must be less than the price");
    p.ts_enabled = true;
    p.ts_type = type;
    p.ts_distance = dist;
    p.ts_distance_pips = dist / pip;
    p.best_price = best;
    // A BUY with the bid at 1.0850 and a distance of 0.0020 gets its stop at 1.0830; a SELL's lies
    // above the ask.
    p.ts_price = round_to(p.side == kBuy ? best - dist : best + dist, p.digits);
    message = "Trailing stop enabled at " + fmt(*p.ts_price, p.digits);
  } else {
    p.ts_enabled = false;
    // Without a level and a best price, arm puts nothing for trailing back into the books.
    p.ts_price.reset();
    p.best_price.reset();
    message = "Trailing stop disabled";
  }
  arm(p);
  dirty(p);
  push_position(p, "position.updated");
  return commit(lock, TextMembers()("message", message).raw("position", *position_text_of(p)).take());
}

// Walks the whole position list and returns copies, so the report code cannot change engine state.
std::vector<Position> Engine::closed_of(int64_t account) const {
  std::vector<Position> out;
  for (const auto& [id, p] : positions_)
    if (p.account_id == account && !p.open()) out.push_back(p);
  return out;
}

json Engine::history(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  return history_page(closed_of(account), parse_history_query(q));
}

json Engine::report(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  return build_report(closed_of(account), parse_period(q), clock_.now_ms());
}

json Engine::report_trades(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  // The qualified name selects the free function; unqualified, the call would find this member
  // instead.
  return ts::trading::report_trades(closed_of(account), parse_period(q));
}

// Adds positions that were opened and closed elsewhere. The first loop checks and builds the
// records, the second stores them, so one bad item leaves nothing behind.
json Engine::record_closed(int64_t account, const json& body) {
  const auto items = read_recorded_positions(body);
  std::unique_lock lock(mu_);
  Account& a = account_ref(account);
  std::vector<Position> made;
  for (const auto& r : items) {
    auto sym = market_.symbol_by_code(r.symbol);
    if (!sym) field_error("symbol", "Unknown symbol " + r.symbol, "unknown symbol");
    Position p;
    p.account_id = account;
    p.symbol_id = sym->id;
    p.symbol_code = r.symbol_code.value_or(sym->code);
    p.digits = sym->digits;
    p.contract_size = sym->contract_size;
    p.side = r.side;
    p.initial_qty = round_to(r.qty, 8);
    // Zero volume makes the record count as closed; the traded volume is in initial_qty. Such
    // positions are neither armed nor added to an exposure.
    p.qty = 0;
    p.avg_price = round_to(r.open_price, sym->digits);
    const double exit = round_to(r.close_price, sym->digits);
    // The rate is the present one, not that of the closing time given in the record.
    const auto rate = quote_rate(sym->code, a.setup.currency);
    if (!rate) field_error("symbol", "No exchange rate turns " + sym->code + " prices into " + a.setup.currency, "has no rate");
    p.conversion_rate = *rate;
    p.exit_value = p.initial_qty * exit;
    p.mark_price = exit;
    p.realized =
        money((exit - p.avg_price) * p.initial_qty * p.contract_size * (p.side == kBuy ? 1 : -1) * p.conversion_rate);
    p.stop_loss = r.stop_loss;
    p.take_profit = r.take_profit;
    p.opened_ms = r.opened_ms;
    p.closed_ms = r.closed_ms;
    p.close_reason = r.close_reason;
    made.push_back(std::move(p));
  }
  json ids = json::array();
  double realized = 0;
  for (auto& p : made) {
    p.id = next_position_++;
    realized += p.realized;
    ids.push_back(p.id);
    dirty(positions_.emplace(p.id, std::move(p)).first->second);
  }
  if (!made.empty()) {
    // The balance moves by the sum of the results, as if the positions had been closed here.
    a.balance = money(a.balance + realized);
    dirty_account(account);
    a.metrics_dirty = true;
  }
  return commit(lock, json{{"created", made.size()}, {"ids", ids}});
}

json Engine::account_metrics(int64_t account) {
  std::lock_guard lock(mu_);
  return metrics_json(account_ref(account));
}

Engine::Figures Engine::figures_of(int64_t account) {
  std::lock_guard lock(mu_);
  return figures(account_ref(account));
}

// Lists the account's armed levels as pairs of price side, 0 for bid and 1 for ask, and level. The
// books are shared between accounts, so each key is traced back to its order or position to check
// the owner.
std::vector<std::pair<int, double>> Engine::armed_levels(int64_t account, const std::string& code) {
  std::lock_guard lock(mu_);
  std::vector<std::pair<int, double>> out;
  auto it = group_of_.find({account, code});
  if (it == group_of_.end()) return out;
  const PriceGroup& g = *it->second;
  for (int s : {0, 1})
    for (int k : {0, 1}) {
      g.entries[s][k].each([&](int64_t key, double level) {
        if (orders_.at(key).account_id == account) out.push_back({s, level});
      });
      g.exits[s][k].each([&](int64_t key, double level) {
        if (positions_.at(key / 4).account_id == account) out.push_back({s, level});
      });
    }
  return out;
}

// ---------------------------------------------------------------- ticks

void Engine::on_tick(const Tick& t) {
  // Groups of other symbols that convert through this pair are not revalued now; they pick up the
  // new rate at their own next tick.
  std::unique_lock lock(mu_);
  forget_json();  // positions serialised at the last price are out of date
  if (settings_.swap_per_night > 0) charge_swap(clock_.now_ms());
  // Stored before the groups run, since fills, marks and conversion rates read the price from
  // here.
  last_tick_[t.code] = t;
  // While this is set, after_fill collects instead of sending, so an account with several fills
  // gets one snapshot.
  in_tick_ = true;
  tick_fills_.clear();
  if (auto it = groups_.find(t.code); it != groups_.end())
    for (auto& g : it->second) process_group(*g, t);
  in_tick_ = false;
  for (auto& [acc, ids] : tick_fills_) {
    Account& a = account_ref(acc);
    push_metrics(a);
    push_snapshot(a, &ids);
  }
  alerts_.on_price(t);
  // Fills and closes of this tick are saved with their balances before the
  // tick is done and a client hears of them. Alert firings and moved trailing
  // levels go with the pump's batch, their pushes held until it is saved, so a
  // busy feed pays one write per step rather than one per tick. Without a
  // store the alert book keeps no changes for later.
  if (!tick_fills_.empty()) {
    std::string error;
    if (!write_out(lock, error))
      std::cerr << "engine: saving the fills of a " << t.code << " tick failed, undone: " << error << "\n";
  }
}

// A tick takes out of the books only the levels it reached: pending entries
// first (their positions may close on the same tick), then trailing stops
// that follow the price, then the exits.
void Engine::process_group(PriceGroup& g, const Tick& t) {
  const EffectivePrices px = effective_prices(t, g.spread);
  if (!px.valid()) {
    // The levels stay armed, but nothing is triggered or revalued until a valid price returns.
    g.px.reset();
    return;
  }
  g.px = px;
  const double price[2] = {px.bid, px.ask};

  // A member reused from tick to tick to save allocations. Nothing called in the loops below may
  // refill it.
  std::vector<int64_t>& reached = reached_;
  reached.clear();
  for (int s : {0, 1})
    for (auto& book : g.entries[s])
      for (int64_t id : book.take_reached(price[s])) reached.push_back(id);
  // Collected first and sorted by id, so older orders come first when free margin does not suffice
  // for them all, and fills can change the books without upsetting the loop.
  std::sort(reached.begin(), reached.end());
  for (int64_t id : reached) {
    Order& o = orders_.at(id);
    try_fill_pending(o, px);
    if (o.status == "accepted") arm(o);  // a triggered stop-limit now waits for its limit
  }

  for (int s : {0, 1}) {
    reached.clear();
    // Yields the positions whose best price this tick has beaten and leaves the rest untouched.
    g.best[s].follow(price[s], reached);
    for (int64_t id : reached) {
      // The stop follows the best price and never moves against the trader.
      Position& p = positions_.at(id);
      const bool buy = p.side == kBuy;
      p.best_price = price[s];
      // A BUY trailing by 0.0020 has its stop at 1.0830 for a bid of 1.0850 and at 1.0840 for
      // 1.0860. Rounding may give the old level again, and then nothing is written.
      const double next = round_to(buy ? price[s] - *p.ts_distance : price[s] + *p.ts_distance, p.digits);
      // The moving level travels in the P&L snapshots rather than a push per tick.
      if (!p.ts_price || (buy ? next > *p.ts_price : next < *p.ts_price)) {
        p.ts_price = next;
        // Set before the exits are read below, so the same tick is judged against the moved level.
        g.exits[s][buy ? 0 : 1].set(exit_key(id, kExitTrailing), next);
        dirty_level(p);
      }
    }
  }

  std::vector<Account*>& touched = touched_;
  touched.clear();
  const uint64_t pass = ++pass_;  // one rate per currency and tick
  for (auto& [key, e] : g.exposure) {
    // An entry stays in the list after its last position has closed; it is worth nothing and is
    // skipped.
    if (e.count <= 0) continue;
    Account& a = *e.account;
    RateWay& way = g.rates[e.way];
    if (way.pass != pass) {
      way.pass = pass;
      way.value = group_rate(g, way);
    }
    revalue(a, g, key.second, e, way.value);
    // The two sides of an account are neighbours in the sorted list, so comparing with the last
    // entry keeps it from being listed twice.
    if (touched.empty() || touched.back() != &a) touched.push_back(&a);
  }

  // Read after entries and trailing moves, so the levels of a position opened by this tick are
  // included.
  reached.clear();
  for (int s : {0, 1})
    for (auto& book : g.exits[s])
      for (int64_t key : book.take_reached(price[s])) reached.push_back(key);
  std::sort(reached.begin(), reached.end());
  for (int64_t key : reached) {
    Position& p = positions_.at(key / 4);
    if (!p.open()) continue;  // reached by two levels at once: the first one closed it
    // Closes at the tick's price, which after a jump can be worse than the level itself.
    close_part(account_ref(p.account_id), p, p.qty, price[close_side(p.side)], kExitReason[key % 4]);
  }

  for (Account* a : touched) {
    a->pnl_dirty = true;
    a->metrics_dirty = true;
    // Computed after the exits, so margin released by a stop loss may already have made a stop-out
    // unnecessary.
    const double equity = a->balance + a->upnl;
    if (a->margin_used > 0 && equity / a->margin_used * 100 < settings_.stop_out_level) stop_out(*a);
  }
}

// Repeats until the level is back at the limit or no margin is in use. With equity 400 and margin
// 1000 the level is 40 %, which a limit of 50 does not allow. Each round closes one position, so
// the loop ends; with none open, figures reports no margin and returns before worst is used.
void Engine::stop_out(Account& a) {
  for (;;) {
    const Figures f = figures(a);
    if (f.margin <= 0 || f.margin_level >= settings_.stop_out_level) return;
    // Close the worst loser first and look again.
    Position* worst = nullptr;
    for (int64_t id : a.open) {
      Position& p = fresh(positions_.at(id));
      if (!worst || p.unrealized < worst->unrealized) worst = &p;
    }
    auto px = prices_locked(a.setup.id, worst->symbol_code);
    // Without a price the worst position cannot be closed, and the next tick tries again.
    if (!px) return;
    close_part(a, *worst, worst->qty, worst->side == kBuy ? px->bid : px->ask, "stop_out");
  }
}

// Meant to be called regularly: it expires alerts, sends online accounts the metrics and snapshots
// that are due, and writes what is still unsaved. Accounts that are offline keep their dirty flags
// and get the figures once they are back.
void Engine::pump() {
  std::unique_lock lock(mu_);
  const int64_t now = clock_.now_ms();
  alerts_.expire();
  for (int64_t id : sink_.online_accounts()) {
    Account* a = nullptr;
    try {
      a = &account_ref(id);
    } catch (const EngineError&) {
      // An online id without an account must not stop the pushes of the others.
      continue;
    }
    // Forced, because the interval has just been tested here.
    if (a->metrics_dirty && now - a->last_metrics_ms >= settings_.metrics_interval_ms) push_metrics(*a, true);
    if (a->pnl_dirty && now - a->last_snapshot_ms >= settings_.pnl_interval_ms) push_snapshot(*a);
    if (now - a->last_ping_ms >= settings_.ping_interval_ms) {
      sink_.publish(id, "positions:pnl:" + std::to_string(id), {{"type", "ping"}, {"ts", now}});
      a->last_ping_ms = now;
    }
  }
  std::string error;
  if (!write_behind(lock, error)) std::cerr << "engine: saving state failed, undone: " << error << "\n";
}

// Settles the earlier background write first and writes the remaining changes only if that
// succeeded.
void Engine::drain() {
  std::unique_lock lock(mu_);
  std::string error;
  if (!await_behind(lock, error) || !write_out(lock, error))
    std::cerr << "engine: saving state failed, undone: " << error << "\n";
}

Engine::~Engine() {
  // Finishes the staged writes while the members they use still exist.
  if (commits_) commits_->drain();
}

// ---------------------------------------------------------------- alerts

json Engine::create_alert(int64_t account, const json& body) {
  if (!body.is_object()) throw EngineError(422, "The alert must be a JSON object");
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  // Refuses an unknown account before an alert is created for it.
  account_ref(account);
  json out = alerts_.create(account, read_alert(body));
  return commit(lock, std::move(out));
}

json Engine::update_alert(int64_t account, int64_t id, const json& body) {
  if (!body.is_object()) throw EngineError(422, "The changes must be a JSON object");
  std::unique_lock lock(mu_);
  check_own_account(account, body);
  json out = alerts_.update(account, id, read_alert(body));
  return commit(lock, std::move(out));
}

json Engine::delete_alert(int64_t account, int64_t id) {
  std::unique_lock lock(mu_);
  json out = alerts_.remove(account, id);
  return commit(lock, std::move(out));
}

json Engine::list_alerts(int64_t account, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  return alerts_.list(account, read_alert_filter(q));
}

json Engine::get_alert(int64_t account, int64_t id) {
  std::lock_guard lock(mu_);
  return alerts_.get(account, id);
}

json Engine::alert_logs(int64_t account, std::optional<int64_t> alert_id, const Query& q) {
  std::lock_guard lock(mu_);
  check_own_account(account, q);
  return alerts_.logs(account, alert_id, read_alert_log_filter(q));
}

// ---------------------------------------------------------------- reset

void Engine::reset() {
  std::lock_guard lock(mu_);
  if (commits_) {
    commits_->drain();  // nothing staged may land in the wiped database
    commits_->recover();
  }
  forget_records();
  // Rate entries point into this map, so no price group may still be in use when it is cleared.
  last_tick_.clear();
  // The next charge_swap call starts counting from the day it finds.
  swap_day_.reset();
  sink_.drop();
}

}  // namespace ts::trading
