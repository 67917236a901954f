#include "engine/simulator/simulator.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/trading/pricing.hpp"

namespace ts::sim {

namespace {

constexpr int64_t kDay = 86'400'000;

struct Tf {
  const char* name;
  const char* book;  // the candle book's timeframe
};
constexpr Tf kTimeframes[] = {{"M1", "1m"}, {"M5", "5m"}, {"M15", "15m"}, {"H1", "1h"}, {"H4", "4h"}, {"D1", "1d"}};

double round_to(double v, int digits) {
  double f = std::pow(10.0, digits);
  return std::round(v * f) / f;
}
double money(double v) { return round_to(v, 2); }

// Field errors of one request, gathered so the trader sees them all at once.
class Errors {
 public:
  void add(const std::string& field, const std::string& message) {
    list_.push_back({{"field", field}, {"message", message}});
  }
  void raise() const {
    if (list_.empty()) return;
    std::string first = list_[0]["field"].get<std::string>() + " " + list_[0]["message"].get<std::string>();
    throw SimError(422, first, list_);
  }

 private:
  json list_ = json::array();
};

const json* field(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// A decimal sent as a number or a numeric text; none when absent or empty.
std::optional<double> decimal(const json& obj, const char* name, const std::string& path, Errors& errs) {
  const json* v = field(obj, name);
  if (!v) return std::nullopt;
  if (v->is_number()) {
    double d = v->get<double>();
    if (std::isfinite(d)) return d;
  } else if (v->is_string()) {
    const auto& s = v->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    if (auto d = parse_decimal(s); d && std::isfinite(*d)) return d;
  }
  errs.add(path, "must be a number");
  return std::nullopt;
}

std::optional<std::string> text(const json& obj, const char* name, const std::string& path, Errors& errs) {
  const json* v = field(obj, name);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    errs.add(path, "must be a text");
    return std::nullopt;
  }
  return v->get<std::string>();
}

void range(std::optional<double>& v, double lo, double hi, const std::string& path, Errors& errs) {
  if (v && (*v < lo || *v > hi)) {
    char buf[96];
    if (hi == INFINITY) std::snprintf(buf, sizeof buf, "must be at least %g", lo);
    else std::snprintf(buf, sizeof buf, "must be from %g to %g", lo, hi);
    errs.add(path, buf);
    v.reset();
  }
}

const char* side_name(int side) { return side == 0 ? "buy" : "sell"; }

}  // namespace

json Settings::to_json() const {
  return json{{"initial_balance", initial_balance},
              {"leverage", leverage},
              {"fill_config", {{"spread", spread}, {"slippage", slippage}, {"latency_ms", latency_ms}}},
              {"risk_rules", {{"margin_call", margin_call}, {"stop_out", stop_out}}},
              {"hedging_mode", hedging ? "hedging" : "netting"},
              {"commission_config", {{"type", commission_percent ? "percentage" : "fixed"}, {"value", commission}}},
              {"swap_config", {{"enabled", swap}}}};
}

struct Simulator::Session {
  std::string id;
  int64_t seq = 0;
  int64_t account = 0;
  std::string mode, status = "created", data_mode = "candles";
  const engine::SymbolSpec* symbol = nullptr;
  std::size_t tf = 0;  // index into kTimeframes
  int64_t bar_ms = 0;
  int64_t from = 0, to = 0, created_at = 0, started_at = 0, finished_at = 0;
  Settings st;
  double speed = 1;
  std::string error;

  std::vector<engine::Bar> bars;
  std::size_t per_bar = 1;  // price points per bar
  std::size_t next_bar = 0, next_point = 0;
  std::optional<int64_t> time_sim;

  bool has_price = false;
  double mid = 0;
  int64_t price_time = 0;

  double balance = 0;
  std::vector<Position> open;  // in order of opening
  std::vector<Position> closed;
  std::vector<Order> orders;
  double peak_equity = 0, max_drawdown = 0, max_drawdown_pct = 0;
  double commission_total = 0, swap_total = 0;
  int64_t last_swap_day = 0;

  int64_t last_push = INT64_MIN / 2;
  double anchor_pos = 0;
  int64_t anchor_wall = 0;

  double position() const {
    return static_cast<double>(next_bar) + static_cast<double>(next_point) / static_cast<double>(per_bar);
  }
  double progress() const {
    if (bars.empty()) return status == "finished" ? 100 : 0;
    return std::min(100.0, round_to(position() / static_cast<double>(bars.size()) * 100, 2));
  }
  bool running() const { return status == "running"; }
};

Simulator::Simulator(const engine::SymbolCatalog& symbols, BarSource bars, Publish publish, Clock clock, Options opt)
    : symbols_(symbols),
      bars_(std::move(bars)),
      publish_(std::move(publish)),
      clock_(std::move(clock)),
      opt_(opt),
      rng_(opt.seed) {}

Simulator::~Simulator() { shutdown(); }

std::string Simulator::new_id() {
  // Shaped like a UUID (version 4) so screens can show its first 8 characters.
  std::uniform_int_distribution<int> hex(0, 15);
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    int d = hex(rng_);
    if (i == 12) d = 4;
    if (i == 16) d = 8 + (d & 3);
    s += digits[d];
  }
  return s;
}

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

std::optional<int64_t> Simulator::owner(const std::string& id) const {
  std::lock_guard lk(owners_mu_);
  auto it = owners_.find(id);
  if (it == owners_.end()) return std::nullopt;
  return it->second;
}

void Simulator::set_owner(const std::string& id, std::optional<int64_t> account) {
  std::lock_guard lk(owners_mu_);
  if (account) owners_[id] = *account;
  else owners_.erase(id);
}

// ---- sessions

json Simulator::create(int64_t account, const json& body) {
  if (!body.is_object()) throw SimError(400, "The body must be a JSON object");
  Errors errs;
  auto mode = text(body, "mode", "mode", errs);
  if (!mode) errs.add("mode", "is required");
  else if (*mode != "backtest" && *mode != "replay") errs.add("mode", "must be backtest or replay");

  const engine::SymbolSpec* symbol = nullptr;
  if (auto id = decimal(body, "symbol_id", "symbol_id", errs)) {
    symbol = symbols_.by_id(static_cast<int64_t>(*id));
    if (!symbol || std::floor(*id) != *id) errs.add("symbol_id", "is not a known symbol");
  } else if (!field(body, "symbol_id")) {
    errs.add("symbol_id", "is required");
  }

  std::optional<std::size_t> tf;
  auto tf_name = text(body, "timeframe", "timeframe", errs);
  for (std::size_t i = 0; tf_name && i < std::size(kTimeframes); ++i)
    if (*tf_name == kTimeframes[i].name) tf = i;
  if (!tf) errs.add("timeframe", "must be one of M1, M5, M15, H1, H4, D1");

  std::string data_mode = text(body, "data_mode", "data_mode", errs).value_or("candles");
  if (data_mode != "candles" && data_mode != "ticks") errs.add("data_mode", "must be candles or ticks");

  auto time = [&](const char* name) -> std::optional<int64_t> {
    auto t = text(body, name, name, errs);
    if (!t) {
      if (!field(body, name)) errs.add(name, "is required");
      return std::nullopt;
    }
    auto ms = parse_iso8601(*t);
    if (!ms) errs.add(name, "must be an ISO 8601 date-time");
    return ms;
  };
  auto from = time("from_time");
  auto to = time("to_time");
  if (from && to && *from >= *to) errs.add("to_time", "must be after from_time");

  Settings st;
  const json empty = json::object();
  const json* sj = field(body, "settings");
  if (sj && !sj->is_object()) errs.add("settings", "must be an object");
  const json& s = sj && sj->is_object() ? *sj : empty;
  auto sub = [&](const char* name) -> const json& {
    const json* v = field(s, name);
    if (v && !v->is_object()) errs.add(std::string("settings.") + name, "must be an object");
    return v && v->is_object() ? *v : empty;
  };
  auto num = [&](const json& obj, const char* name, const std::string& path, double lo, double hi, double& out) {
    auto v = decimal(obj, name, path, errs);
    range(v, lo, hi, path, errs);
    if (v) out = *v;
  };
  num(s, "initial_balance", "settings.initial_balance", 0, INFINITY, st.initial_balance);
  if (st.initial_balance <= 0) errs.add("settings.initial_balance", "must be above 0");
  double leverage = st.leverage;
  num(s, "leverage", "settings.leverage", 1, 1000, leverage);
  if (std::floor(leverage) != leverage) errs.add("settings.leverage", "must be a whole number");
  st.leverage = static_cast<int>(leverage);
  const json& fill = sub("fill_config");
  num(fill, "spread", "settings.fill_config.spread", 0, 10000, st.spread);
  num(fill, "slippage", "settings.fill_config.slippage", 0, 10000, st.slippage);
  double latency = static_cast<double>(st.latency_ms);
  num(fill, "latency_ms", "settings.fill_config.latency_ms", 0, 3'600'000, latency);
  st.latency_ms = static_cast<int64_t>(latency);
  const json& risk = sub("risk_rules");
  num(risk, "margin_call", "settings.risk_rules.margin_call", 0, 10000, st.margin_call);
  num(risk, "stop_out", "settings.risk_rules.stop_out", 0, 10000, st.stop_out);
  if (auto h = text(s, "hedging_mode", "settings.hedging_mode", errs)) {
    if (*h != "netting" && *h != "hedging") errs.add("settings.hedging_mode", "must be netting or hedging");
    st.hedging = *h == "hedging";
  }
  const json& com = sub("commission_config");
  if (auto t = text(com, "type", "settings.commission_config.type", errs)) {
    if (*t != "fixed" && *t != "percentage") errs.add("settings.commission_config.type", "must be fixed or percentage");
    st.commission_percent = *t == "percentage";
  }
  num(com, "value", "settings.commission_config.value", 0, INFINITY, st.commission);
  const json& swap = sub("swap_config");
  if (const json* e = field(swap, "enabled")) {
    if (!e->is_boolean()) errs.add("settings.swap_config.enabled", "must be true or false");
    else st.swap = e->get<bool>();
  }
  errs.raise();

  auto s_ptr = std::make_unique<Session>();
  Session& ss = *s_ptr;
  ss.account = account;
  ss.mode = *mode;
  ss.symbol = symbol;
  ss.tf = *tf;
  ss.data_mode = data_mode;
  ss.from = *from;
  ss.to = *to;
  ss.st = st;
  ss.balance = st.initial_balance;
  ss.peak_equity = st.initial_balance;
  auto book_tf = engine::timeframe_index(kTimeframes[*tf].book);
  ss.bar_ms = engine::timeframe_ms(*book_tf);
  ss.bars = bars_(*symbol, *book_tf, *from, *to);
  if (ss.bars.empty()) {
    Errors none;
    none.add("from_time", "the period holds no market data for this symbol and timeframe");
    none.raise();
  }
  ss.per_bar = data_mode == "ticks" ? std::max<std::size_t>(2, opt_.ticks_per_bar) : 1;

  std::lock_guard lk(mu_);
  ss.id = new_id();
  ss.seq = ++seq_;
  ss.created_at = clock_();
  std::string id = ss.id;
  sessions_.emplace(id, std::move(s_ptr));
  set_owner(id, account);
  return session_json(*sessions_.at(id));
}

json Simulator::list(int64_t account, int64_t limit, int64_t offset, const std::optional<std::string>& mode) {
  if (limit < 1 || limit > 500) throw SimError(422, "limit must be from 1 to 500");
  if (offset < 0) throw SimError(422, "offset must not be negative");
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
  if (s.running()) throw SimError(409, "A running session cannot be deleted; stop it first");
  sessions_.erase(id);
  set_owner(id, std::nullopt);
  return json{{"deleted", true}, {"id", id}};
}

json Simulator::session_json(const Session& s) const {
  json j{{"id", s.id},
         {"mode", s.mode},
         {"status", s.status},
         {"symbol_id", s.symbol->id},
         {"symbol_code", s.symbol->code},
         {"timeframe", kTimeframes[s.tf].name},
         {"data_mode", s.data_mode},
         {"from_time", iso_ms(s.from)},
         {"to_time", iso_ms(s.to)},
         {"progress", s.progress()},
         {"created_at", iso_ms(s.created_at)},
         {"bars_total", s.bars.size()},
         {"bars_played", s.next_bar},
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
  json ev{{"event_type", type},
          {"session_id", s.id},
          {"time_sim", iso_ms(time_sim)},
          {"timestamp", iso_ms(clock_())},
          {"data", std::move(data)}};
  publish_("simulator:" + s.id, ev);
}

void Simulator::start_running(Session& s, int64_t now) {
  s.status = "running";
  s.anchor_wall = now;
  s.anchor_pos = s.position();
  wake_.notify_all();
}

json Simulator::run(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.status == "created") {
    s.started_at = clock_();
    s.last_swap_day = s.from / kDay;
    start_running(s, s.started_at);
    emit(s, "started", json{{"mode", s.mode}, {"bars", s.bars.size()}}, s.from);
  } else if (s.status == "paused") {
    start_running(s, clock_());
  } else if (s.status != "running") {
    throw SimError(409, "A " + s.status + " session cannot run again");
  }
  return session_json(s);
}

json Simulator::pause(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.status == "paused") return session_json(s);
  if (!s.running()) throw SimError(409, "Only a running session can be paused");
  // Plays what was due up to now, so a pause keeps what the trader saw.
  if (s.mode == "replay") play_until(s, replay_target(s, clock_()), clock_());
  if (s.running()) s.status = "paused";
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

json Simulator::stop(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (!s.running() && s.status != "paused") throw SimError(409, "Only a running or paused session can be stopped");
  finish(s, "stopped");
  return session_json(s);
}

void Simulator::finish(Session& s, const char* how) {
  if (s.has_price) {
    while (!s.open.empty()) {
      const Position& p = s.open.front();
      close(s, p.id, p.volume, p.side == 0 ? bid(s) : ask(s), how == std::string("stopped") ? "session_stopped" : "session_end");
    }
  }
  s.status = "finished";
  s.finished_at = clock_();
  publish_marks(s);
  emit(s, "finished",
       json{{"reason", how},
            {"total_trades", s.closed.size()},
            {"final_balance", money(s.balance)},
            {"net_profit", money(s.balance - s.st.initial_balance)}},
       s.time_sim.value_or(s.from));
}

void Simulator::fail(Session& s, const std::string& why) {
  s.status = "failed";
  s.error = why;
  s.finished_at = clock_();
  emit(s, "failed", json{{"error", why}}, s.time_sim.value_or(s.from));
}

json Simulator::speed(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  return json{{"speed", cref(account, id).speed}};
}

json Simulator::set_speed(int64_t account, const std::string& id, const json& body) {
  Errors errs;
  auto v = decimal(body, "speed", "speed", errs);
  if (!v && !field(body, "speed")) errs.add("speed", "is required");
  if (v && std::find(std::begin(kSpeeds), std::end(kSpeeds), *v) == std::end(kSpeeds))
    errs.add("speed", "must be 0.5, 1, 2, 5 or 10");
  errs.raise();
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (s.mode != "replay") throw SimError(409, "Only a replay session has a playback speed");
  int64_t now = clock_();
  if (s.running()) {
    double target = replay_target(s, now);
    play_until(s, target, now);
    s.anchor_wall = now;
    s.anchor_pos = target;
  }
  s.speed = *v;
  return json{{"speed", s.speed}, {"session_id", s.id}};
}

// ---- playing

bool Simulator::step() {
  std::lock_guard lk(mu_);
  int64_t now = clock_();
  bool any = false;
  for (auto& [id, sp] : sessions_) {
    Session& s = *sp;
    if (!s.running()) continue;
    try {
      if (s.mode == "backtest") {
        play_until(s, static_cast<double>(s.next_bar + opt_.backtest_chunk), now);
      } else {
        play_until(s, replay_target(s, now), now);
      }
    } catch (const std::exception& e) {
      fail(s, e.what());
    }
    any = any || s.running();
  }
  return any;
}

double Simulator::replay_target(const Session& s, int64_t now) const {
  return s.anchor_pos + static_cast<double>(now - s.anchor_wall) * s.speed / static_cast<double>(opt_.replay_bar_ms);
}

void Simulator::play_until(Session& s, double target, int64_t now) {
  const double eps = 1e-9;
  while (s.running() && s.next_bar < s.bars.size()) {
    double due = static_cast<double>(s.next_bar) + static_cast<double>(s.next_point + 1) / static_cast<double>(s.per_bar);
    if (due > target + eps) break;
    play_bar(s, s.next_bar, now);
  }
  if (s.running() && s.next_bar >= s.bars.size()) finish(s, "completed");
}

// Plays the next price point of a bar, then the bar's close after its last.
void Simulator::play_bar(Session& s, std::size_t i, int64_t now) {
  const engine::Bar& b = s.bars[i];
  Point p;
  if (s.per_bar == 1) {
    p.time = b.ts + s.bar_ms - 1;
    p.mid = b.c;
    p.lo = b.l;
    p.hi = b.h;
  } else {
    // The bar's path: open, the nearer extreme, the other one, close.
    bool up = b.c >= b.o;
    double v[4] = {b.o, up ? b.l : b.h, up ? b.h : b.l, b.c};
    double u = static_cast<double>(s.next_point) / static_cast<double>(s.per_bar - 1) * 3;
    int seg = std::min(2, static_cast<int>(u));
    double f = u - seg;
    p.mid = s.symbol->round_price(v[seg] + (v[seg + 1] - v[seg]) * f);
    p.time = b.ts + static_cast<int64_t>(s.next_point) * s.bar_ms / static_cast<int64_t>(s.per_bar);
    double prev = s.has_price ? s.mid : p.mid;
    p.lo = std::min(prev, p.mid);
    p.hi = std::max(prev, p.mid);
  }
  bool last = s.next_point + 1 >= s.per_bar;
  bool final_point = last && i + 1 >= s.bars.size();
  bool publish = s.mode == "replay" || final_point || now - s.last_push >= opt_.backtest_push_ms;
  price_point(s, p, now, publish);
  if (!s.running()) return;  // stopped out of everything does not end it; a failure does
  if (last) {
    s.next_point = 0;
    s.next_bar = i + 1;
    s.time_sim = b.ts + s.bar_ms;
    emit(s, "bar.close",
         json{{"open", b.o}, {"high", b.h}, {"low", b.l}, {"close", b.c}, {"volume", b.v}, {"time", b.ts}}, b.ts);
  } else {
    ++s.next_point;
  }
}

double Simulator::bid(const Session& s) const {
  return s.symbol->round_price(s.mid - s.st.spread * trading::pip_value(s.symbol->code) / 2);
}
double Simulator::ask(const Session& s) const {
  return s.symbol->round_price(s.mid + s.st.spread * trading::pip_value(s.symbol->code) / 2);
}
double Simulator::slip(const Session& s) const { return s.st.slippage * trading::pip_value(s.symbol->code); }

void Simulator::price_point(Session& s, const Point& p, int64_t now, bool publish) {
  s.has_price = true;
  s.mid = p.mid;
  s.price_time = p.time;
  s.time_sim = p.time;
  if (s.st.swap) charge_swap(s, p.time);

  // Orders whose latency has passed fill at this price; limits and stops when touched.
  double half = s.st.spread * trading::pip_value(s.symbol->code) / 2;
  for (auto& o : s.orders) {
    if (o.status != "pending" || o.due > p.time) continue;
    if (o.type == "market") {
      fill(s, o, o.side == 0 ? ask(s) + slip(s) : bid(s) - slip(s));
      continue;
    }
    double lo_ask = p.lo + half, hi_ask = p.hi + half, lo_bid = p.lo - half, hi_bid = p.hi - half;
    double px = *o.price;
    bool touched = o.type == "limit" ? (o.side == 0 ? lo_ask <= px : hi_bid >= px)
                                     : (o.side == 0 ? hi_ask >= px : lo_bid <= px);
    if (touched) fill(s, o, o.type == "limit" ? px : (o.side == 0 ? px + slip(s) : px - slip(s)));
  }
  check_protection(s, p);
  mark(s);
  check_stop_out(s);
  if (publish) {
    s.last_push = now;
    emit(s, "tick", json{{"bid", bid(s)}, {"ask", ask(s)}, {"time", p.time}}, p.time);
    publish_marks(s);
  }
}

void Simulator::mark(Session& s) {
  double b = bid(s), a = ask(s);
  for (auto& p : s.open) {
    p.current = p.side == 0 ? b : a;
    p.upnl = (p.current - p.open_price) * (p.side == 0 ? 1 : -1) * p.volume * s.symbol->contract_size;
  }
  Figures f = figures(s);
  s.peak_equity = std::max(s.peak_equity, f.equity);
  double dd = s.peak_equity - f.equity;
  if (dd > s.max_drawdown) {
    s.max_drawdown = dd;
    s.max_drawdown_pct = s.peak_equity > 0 ? dd / s.peak_equity * 100 : 0;
  }
}

void Simulator::publish_marks(Session& s) {
  int64_t t = s.time_sim.value_or(s.from);
  for (auto& p : s.open)
    emit(s, "position.update",
         json{{"position_id", p.id}, {"current_price", p.current}, {"unrealized_pnl", money(p.upnl)},
              {"profit", money(p.upnl - p.commission + p.swap)}},
         t);
  Figures f = figures(s);
  emit(s, "equity.update",
       json{{"balance", money(f.balance)},
            {"equity", money(f.equity)},
            {"margin", money(f.margin)},
            {"free_margin", money(f.free_margin)},
            {"margin_level", round_to(f.margin_level, 2)}},
       t);
}

Simulator::Figures Simulator::figures(const Session& s) const {
  Figures f{};
  f.balance = s.balance;
  f.equity = s.balance;
  for (auto& p : s.open) {
    f.equity += p.upnl;
    f.margin += p.volume * s.symbol->contract_size * p.open_price / s.st.leverage;
  }
  f.free_margin = f.equity - f.margin;
  f.margin_level = f.margin > 0 ? f.equity / f.margin * 100 : 0;
  return f;
}

void Simulator::charge_swap(Session& s, int64_t time) {
  int64_t day = time / kDay;
  while (s.last_swap_day < day) {
    ++s.last_swap_day;
    for (auto& p : s.open) {
      double charge = kSwapPerNight * p.volume * s.symbol->contract_size * p.open_price;
      p.swap -= charge;
      s.balance -= charge;
      s.swap_total -= charge;
    }
  }
}

Simulator::Position& Simulator::open(Session& s, int side, double volume, double price, std::optional<double> sl,
                                     std::optional<double> tp) {
  Position p;
  p.id = new_id();
  p.side = side;
  p.volume = volume;
  p.open_price = s.symbol->round_price(price);
  p.sl = sl;
  p.tp = tp;
  p.opened_at = s.price_time;
  s.open.push_back(p);
  return s.open.back();
}

void Simulator::fill(Session& s, Order& o, double price) {
  price = s.symbol->round_price(price);
  o.status = "filled";
  o.filled_price = price;
  o.filled_at = s.price_time;
  double commission = s.st.commission_percent ? s.st.commission / 100 * o.volume * s.symbol->contract_size * price
                                              : s.st.commission * o.volume;
  s.balance -= commission;
  s.commission_total += commission;

  double left = o.volume;
  Position* target = nullptr;
  if (!s.st.hedging && !s.open.empty()) {
    Position& cur = s.open.front();
    if (cur.side == o.side) {
      // Netting: the one position grows at the average price.
      double vol = cur.volume + o.volume;
      cur.open_price = s.symbol->round_price((cur.open_price * cur.volume + price * o.volume) / vol);
      cur.volume = round_to(vol, 8);
      if (o.sl) cur.sl = o.sl;
      if (o.tp) cur.tp = o.tp;
      cur.commission += commission;
      left = 0;
      target = &cur;
    } else {
      double part = std::min(cur.volume, o.volume);
      std::string pid = cur.id;
      double rest = round_to(cur.volume - part, 8);
      // The order's commission is charged on the trade that closes.
      cur.commission += commission * part / o.volume;
      close(s, pid, part, price, "netting");
      o.position_id = pid;
      left = round_to(o.volume - part, 8);
      commission = commission * left / o.volume;
      if (rest > 0) {
        o.position_id = pid;
        emit(s, "order.filled", json{{"order_id", o.id}, {"filled_price", price}, {"position_id", pid}, {"side", side_name(o.side)}, {"volume", o.volume}}, s.price_time);
        return;
      }
    }
  }
  if (left > 0) {
    Position& p = open(s, o.side, left, price, o.sl, o.tp);
    p.commission = commission;
    target = &p;
  }
  mark(s);
  if (target) o.position_id = target->id;
  emit(s, "order.filled",
       json{{"order_id", o.id}, {"filled_price", price}, {"position_id", o.position_id}, {"side", side_name(o.side)},
            {"volume", o.volume}},
       s.price_time);
  if (target) emit(s, "position.opened", position_json(s, *target), s.price_time);
}

void Simulator::close(Session& s, std::string id, double volume, double price, const std::string& reason) {
  auto it = std::find_if(s.open.begin(), s.open.end(), [&](const Position& p) { return p.id == id; });
  if (it == s.open.end()) return;
  price = s.symbol->round_price(price);
  Position done = *it;
  double share = std::min(1.0, volume / it->volume);
  done.volume = std::min(volume, it->volume);
  done.commission = it->commission * share;
  done.swap = it->swap * share;
  done.close_price = price;
  done.closed_at = s.price_time;
  done.reason = reason;
  double gross = (price - done.open_price) * (done.side == 0 ? 1 : -1) * done.volume * s.symbol->contract_size;
  done.upnl = gross;
  done.profit = gross - done.commission + done.swap;
  s.balance += gross;
  bool whole = volume >= it->volume - 1e-9;
  if (whole) {
    s.open.erase(it);
  } else {
    it->volume = round_to(it->volume - volume, 8);
    it->commission -= done.commission;
    it->swap -= done.swap;
  }
  s.closed.push_back(done);
  mark(s);
  emit(s, "position.closed", closed_json(s, done), s.price_time);
  if (!whole) {
    auto rest = std::find_if(s.open.begin(), s.open.end(), [&](const Position& p) { return p.id == id; });
    emit(s, "position.opened", position_json(s, *rest), s.price_time);
  }
}

void Simulator::check_protection(Session& s, const Point& p) {
  double half = s.st.spread * trading::pip_value(s.symbol->code) / 2;
  std::vector<std::pair<std::string, std::pair<double, const char*>>> hits;
  for (auto& pos : s.open) {
    if (pos.opened_at == p.time) continue;  // the range before its fill does not count
    double lo = pos.side == 0 ? p.lo - half : p.lo + half;
    double hi = pos.side == 0 ? p.hi - half : p.hi + half;
    // The stop first when one range reaches both: the careful reading of a bar.
    if (pos.side == 0) {
      if (pos.sl && lo <= *pos.sl) hits.push_back({pos.id, {*pos.sl, "stop_loss"}});
      else if (pos.tp && hi >= *pos.tp) hits.push_back({pos.id, {*pos.tp, "take_profit"}});
    } else {
      if (pos.sl && hi >= *pos.sl) hits.push_back({pos.id, {*pos.sl, "stop_loss"}});
      else if (pos.tp && lo <= *pos.tp) hits.push_back({pos.id, {*pos.tp, "take_profit"}});
    }
  }
  for (auto& [id, hit] : hits) {
    auto it = std::find_if(s.open.begin(), s.open.end(), [&](const Position& x) { return x.id == id; });
    if (it != s.open.end()) close(s, id, it->volume, hit.first, hit.second);
  }
}

void Simulator::check_stop_out(Session& s) {
  while (!s.open.empty()) {
    Figures f = figures(s);
    if (f.margin <= 0 || f.margin_level >= s.st.stop_out) return;
    auto worst = std::min_element(s.open.begin(), s.open.end(),
                                  [](const Position& a, const Position& b) { return a.upnl < b.upnl; });
    close(s, worst->id, worst->volume, worst->current, "stop_out");
  }
}

// ---- trading

void Simulator::check_protective(const Session& s, int side, std::optional<double> sl, std::optional<double> tp) const {
  if (!s.has_price) return;
  double ref = side == 0 ? bid(s) : ask(s);
  Errors errs;
  if (sl && (side == 0 ? *sl >= ref : *sl <= ref))
    errs.add("sl", side == 0 ? "must be below the current price" : "must be above the current price");
  if (tp && (side == 0 ? *tp <= ref : *tp >= ref))
    errs.add("tp", side == 0 ? "must be above the current price" : "must be below the current price");
  errs.raise();
}

json Simulator::place_order(int64_t account, const std::string& id, const json& body) {
  if (!body.is_object()) throw SimError(400, "The body must be a JSON object");
  Errors errs;
  auto type = text(body, "type", "type", errs).value_or("market");
  if (type != "market" && type != "limit" && type != "stop") errs.add("type", "must be market, limit or stop");
  auto side = text(body, "side", "side", errs);
  if (!side) {
    if (!field(body, "side")) errs.add("side", "is required");
  } else if (*side != "buy" && *side != "sell") {
    errs.add("side", "must be buy or sell");
  }
  auto volume = decimal(body, "volume", "volume", errs);
  if (!volume && !field(body, "volume")) errs.add("volume", "is required");
  auto protective = [&](const char* name) {
    auto v = decimal(body, name, name, errs);
    if (v && *v < 0) errs.add(name, "must not be negative");
    return v && *v > 0 ? v : std::nullopt;
  };
  auto sl = protective("sl");
  auto tp = protective("tp");
  auto price = decimal(body, "price", "price", errs);
  if (type != "market" && (!price || *price <= 0)) errs.add("price", "is required above 0 for a " + type + " order");
  errs.raise();

  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (!s.running() && s.status != "paused") throw SimError(409, "Orders are taken only while the session runs or is paused");
  const engine::SymbolSpec& sym = *s.symbol;
  if (volume && (*volume < sym.volume_min - 1e-9 || *volume > sym.volume_max + 1e-9)) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "must be from %g to %g lots", sym.volume_min, sym.volume_max);
    errs.add("volume", buf);
  } else if (volume && std::fabs(std::round(*volume / sym.volume_step) * sym.volume_step - *volume) > 1e-9) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "must be a multiple of %g", sym.volume_step);
    errs.add("volume", buf);
  }
  errs.raise();
  int sd = *side == "buy" ? 0 : 1;
  if (type == "market") check_protective(s, sd, sl, tp);

  // New exposure needs free margin and a margin level above the margin call.
  bool reduces = !s.st.hedging && !s.open.empty() && s.open.front().side != sd && *volume <= s.open.front().volume + 1e-9;
  if (!reduces && s.has_price) {
    Figures f = figures(s);
    if (f.margin > 0 && f.margin_level < s.st.margin_call)
      throw SimError(422, "The margin level is below the margin call level; close positions first");
    double px = type == "market" ? (sd == 0 ? ask(s) : bid(s)) : *price;
    double need = *volume * sym.contract_size * px / s.st.leverage;
    if (need > f.free_margin + 1e-9)
      throw SimError(422, "Not enough free margin", json::array({{{"field", "volume"}, {"message", "needs more free margin"}}}));
  }

  Order o;
  o.id = new_id();
  o.type = type;
  o.side = sd;
  o.volume = *volume;
  o.price = type == "market" ? std::nullopt : price;
  o.sl = sl;
  o.tp = tp;
  o.placed_at = s.has_price ? s.price_time : s.from;
  o.due = type == "market" ? o.placed_at + s.st.latency_ms : o.placed_at;
  s.orders.push_back(o);
  json placed{{"order_id", o.id}, {"type", o.type}, {"side", *side}, {"volume", o.volume}};
  if (o.price) placed["price"] = *o.price;
  if (sl) placed["sl"] = *sl;
  if (tp) placed["tp"] = *tp;
  emit(s, "order.placed", placed, o.placed_at);
  // Without latency a market order fills at once at the current price.
  Order& mine = s.orders.back();
  if (type == "market" && s.st.latency_ms == 0 && s.has_price)
    fill(s, mine, sd == 0 ? ask(s) + slip(s) : bid(s) - slip(s));
  return order_json(mine);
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
  const Session& s = cref(account, id);
  json out = json::array();
  for (auto& p : s.open) out.push_back(position_json(s, p));
  return out;
}

json Simulator::modify_position(int64_t account, const std::string& id, const std::string& position, const json& body) {
  if (!body.is_object()) throw SimError(400, "The body must be a JSON object");
  Errors errs;
  auto read = [&](const char* name) -> std::optional<std::optional<double>> {
    if (!body.contains(name)) return std::nullopt;
    auto v = decimal(body, name, name, errs);
    if (v && *v < 0) errs.add(name, "must not be negative");
    return v && *v > 0 ? v : std::optional<double>{};
  };
  auto sl = read("sl");
  auto tp = read("tp");
  errs.raise();
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (!s.running() && s.status != "paused") throw SimError(409, "Positions change only while the session runs or is paused");
  auto it = std::find_if(s.open.begin(), s.open.end(), [&](const Position& p) { return p.id == position; });
  if (it == s.open.end()) throw SimError(404, "Position not found");
  auto new_sl = sl ? *sl : it->sl;
  auto new_tp = tp ? *tp : it->tp;
  check_protective(s, it->side, new_sl, new_tp);
  it->sl = new_sl;
  it->tp = new_tp;
  json j = position_json(s, *it);
  emit(s, "position.opened", j, s.time_sim.value_or(s.from));
  return j;
}

json Simulator::close_position(int64_t account, const std::string& id, const std::string& position) {
  std::lock_guard lk(mu_);
  Session& s = ref(account, id);
  if (!s.running() && s.status != "paused") throw SimError(409, "Positions close only while the session runs or is paused");
  auto it = std::find_if(s.open.begin(), s.open.end(), [&](const Position& p) { return p.id == position; });
  if (it == s.open.end()) throw SimError(404, "Position not found");
  double price = it->side == 0 ? bid(s) - slip(s) : ask(s) + slip(s);
  close(s, position, it->volume, price, "manual");
  publish_marks(s);
  return closed_json(s, s.closed.back());
}

json Simulator::trades(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  const Session& s = cref(account, id);
  json out = json::array();
  for (auto it = s.closed.rbegin(); it != s.closed.rend(); ++it) out.push_back(closed_json(s, *it));
  return out;
}

json Simulator::metrics(int64_t account, const std::string& id) {
  std::lock_guard lk(mu_);
  const Session& s = cref(account, id);
  int wins = 0, losses = 0, even = 0;
  double gross_profit = 0, gross_loss = 0, best = 0, worst = 0, volume = 0;
  for (auto& p : s.closed) {
    double v = money(p.profit);
    volume += p.volume;
    if (v > 0) ++wins, gross_profit += p.profit, best = std::max(best, p.profit);
    else if (v < 0) ++losses, gross_loss += -p.profit, worst = std::min(worst, p.profit);
    else ++even;
  }
  Figures f = figures(s);
  std::size_t n = s.closed.size();
  double net = gross_profit - gross_loss;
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
              {"total_commission", money(s.commission_total)},
              {"total_swap", money(s.swap_total)},
              {"max_drawdown", money(s.max_drawdown)},
              {"max_drawdown_pct", round_to(s.max_drawdown_pct, 2)},
              {"initial_balance", money(s.st.initial_balance)},
              {"final_balance", money(f.balance)},
              {"final_equity", money(f.equity)},
              {"return_pct", round_to((f.balance - s.st.initial_balance) / s.st.initial_balance * 100, 2)},
              {"open_positions", s.open.size()},
              {"bars_played", s.next_bar}};
}

json Simulator::position_json(const Session& s, const Position& p) const {
  json j{{"position_id", p.id},
         {"symbol_id", s.symbol->id},
         {"symbol_code", s.symbol->code},
         {"side", side_name(p.side)},
         {"volume", p.volume},
         {"open_price", p.open_price},
         {"sl", p.sl ? json(*p.sl) : json(0)},
         {"tp", p.tp ? json(*p.tp) : json(0)},
         {"opened_at", iso_ms(p.opened_at)},
         {"commission", money(p.commission)},
         {"swap", money(p.swap)}};
  if (s.has_price) {
    j["current_price"] = p.current;
    j["unrealized_pnl"] = money(p.upnl);
    j["profit"] = money(p.upnl - p.commission + p.swap);
  }
  return j;
}

json Simulator::closed_json(const Session& s, const Position& p) const {
  return json{{"position_id", p.id},   {"symbol_id", s.symbol->id}, {"symbol_code", s.symbol->code},   {"side", side_name(p.side)},      {"volume", p.volume},
              {"open_price", p.open_price}, {"close_price", p.close_price}, {"profit", money(p.profit)},
              {"pnl", money(p.upnl)},       {"commission", money(p.commission)}, {"swap", money(p.swap)},
              {"reason", p.reason},         {"opened_at", iso_ms(p.opened_at)},  {"closed_at", iso_ms(p.closed_at)}};
}

json Simulator::order_json(const Order& o) const {
  json j{{"order_id", o.id},   {"type", o.type},       {"side", side_name(o.side)},
         {"volume", o.volume}, {"status", o.status},   {"placed_at", iso_ms(o.placed_at)}};
  if (o.price) j["price"] = *o.price;
  j["sl"] = o.sl ? json(*o.sl) : json(0);
  j["tp"] = o.tp ? json(*o.tp) : json(0);
  if (o.status == "filled") {
    j["filled_price"] = o.filled_price;
    j["filled_at"] = iso_ms(o.filled_at);
    j["position_id"] = o.position_id;
  }
  return j;
}

// ---- driver

void Simulator::start() {
  std::lock_guard lk(mu_);
  if (thread_.joinable()) return;
  running_ = true;
  thread_ = std::thread([this] {
    std::unique_lock lk(mu_);
    while (running_) {
      bool any = std::any_of(sessions_.begin(), sessions_.end(), [](auto& kv) { return kv.second->running(); });
      if (!any) {
        wake_.wait(lk);
        continue;
      }
      bool backtest = std::any_of(sessions_.begin(), sessions_.end(),
                                  [](auto& kv) { return kv.second->running() && kv.second->mode == "backtest"; });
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
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Simulator::reset() {
  std::lock_guard lk(mu_);
  sessions_.clear();
  std::lock_guard lo(owners_mu_);
  owners_.clear();
}

}  // namespace ts::sim
