/*
 * Keeps the alerts in memory, fires or expires them as ticks arrive, and reports each change to
 * the account and, if asked, to the store. Every symbol code has a list of watches, one per
 * distinct spread, each with its last mid and its up and down levels, so a tick is priced once per
 * spread and not once per alert. place() and unplace() keep the watches and the expiry order in
 * step with the alerts, so a change of status, symbol, condition, target or expiry must be
 * followed by place(). Pending changes gather until collect() puts them in a batch and
 * changes_written() forgets them.
 */
#include "engine/alerts/alert_book.hpp"

#include <algorithm>
#include <utility>

#include "engine/trading/values.hpp"

namespace ts::trading {

AlertBook::AlertBook(const MarketView& market, EventSink& sink, const Clock& clock, PriceLookup prices,
                     bool keep_changes)
    : market_(market), sink_(sink), clock_(clock), prices_(std::move(prices)), keep_changes_(keep_changes) {}

// Accounts with the same spread share a watch, since a tick gives them the same mid. A new watch
// starts from the account's present price, if there is one, so the next tick has something to
// compare with. Watches are held by unique_ptr, so the pointers in placed_ survive when the list
// grows.
AlertBook::Watch& AlertBook::watch(int64_t account, const std::string& code) {
  auto spread = market_.spread(account, code);
  auto& list = watches_[code];
  for (auto& w : list)
    if (same_spread(w->spread, spread)) return *w;
  auto w = std::make_unique<Watch>();
  w->spread = spread;
  w->account = account;
  if (auto px = prices_(account, code)) w->mid = px->mid();
  list.push_back(std::move(w));
  return *list.back();
}

// Tries all three places the alert may sit in. The expiry key comes from the value remembered when
// it was placed, because update() may already have changed the alert's own; looking up the new
// time would leave the old entry behind in expiry_.
void AlertBook::unplace(int64_t id) {
  auto it = placed_.find(id);
  if (it == placed_.end()) return;
  Watch& w = *it->second.watch;
  w.up.remove(id);
  w.down.remove(id);
  w.unprimed.erase(id);
  if (it->second.expires_ms) expiry_.erase({*it->second.expires_ms, id});
  placed_.erase(it);
}

// Starts by taking the alert out, so it can be called after any change. An alert that is not
// active stays out, which keeps it from both firing and expiring.
void AlertBook::place(Alert& a) {
  unplace(a.id);
  if (a.status != kActive) return;
  Watch& w = watch(a.account_id, a.symbol_code);
  if (!w.mid && a.last_mid) w.mid = a.last_mid;
  // Without an earlier mid there is no side to cross from, so the alert waits in `unprimed` until
  // the first valid tick gives it one.
  if (!a.last_mid) {
    w.unprimed.insert(a.id);
  } else {
    // Each test leaves out only the opposite direction, so kCross enters both sets.
    if (a.condition != kCrossDown) w.up.set(a.id, a.target_price);
    if (a.condition != kCrossUp) w.down.set(a.id, a.target_price);
  }
  // Keeps a pointer to the alert, so `a` must be the entry in alerts_ and not a local copy.
  placed_.emplace(a.id, Placed{&w, a.expires_ms, &a});
  if (a.expires_ms) expiry_.emplace(*a.expires_ms, a.id);
}

// A tick moves the watch's mid but not the last_mid of alerts that did not fire, so this brings it
// up to date before it is used.
void AlertBook::sync_mid(Alert& a) {
  auto it = placed_.find(a.id);
  if (it == placed_.end() || it->second.watch->unprimed.count(a.id)) return;
  if (it->second.watch->mid) a.last_mid = it->second.watch->mid;
}

// Entries are ordered by time, so the first one not yet due ends the loop; an expiry equal to
// `now` is due. place() is what removes the expired alert's entry, and without it the loop would
// not end.
void AlertBook::expire_due(int64_t now) {
  while (!expiry_.empty() && expiry_.begin()->first <= now) {
    Alert& a = alerts_.at(expiry_.begin()->second);
    sync_mid(a);
    expire_one(a, now);
    place(a);
  }
}

// Another account's alert gives the same 404 as a missing one, so the answer does not tell which
// ids exist.
Alert& AlertBook::ref(int64_t account, int64_t id) {
  auto it = alerts_.find(id);
  if (it == alerts_.end() || it->second.account_id != account) throw EngineError(404, "Alert not found");
  return it->second;
}

namespace {
// Event types 0 to 6 have a slot each; anything else shares slot 7.
std::size_t log_kind(const AlertLog& l) { return l.event_type >= 0 && l.event_type < 7 ? l.event_type : 7; }
}  // namespace

// Symbol and condition are copied into the entry, so later edits of the alert do not change its
// history.
void AlertBook::add_log(const Alert& a, int event, std::optional<double> price, int channel, bool unavailable) {
  const int64_t id = next_log_++;
  AlertLog& l = logs_.try_emplace(logs_.end(), id)->second;  // ids only grow
  l.id = id;
  l.alert_id = a.id;
  l.account_id = a.account_id;
  l.event_type = event;
  l.ts = clock_.now_ms();
  l.price = price;
  l.symbol = a.symbol_code;
  l.condition = a.condition;
  l.channel = channel;
  l.channel_unavailable = unavailable;
  if (keep_changes_) new_logs_.push_back(l);
  file(l);
}

// For entries that come from the store: they are filed but not put in new_logs_, so they are not
// written a second time.
void AlertBook::keep(AlertLog l) {
  const int64_t id = l.id;
  file(logs_.emplace_hint(logs_.end(), id, std::move(l))->second);
}

// The limit holds per alert and per kind, so a long run of firings cannot push out the entry of
// the alert's creation. The id at the front, the first one filed, goes first.
void AlertBook::file(const AlertLog& l) {
  auto& ids = log_kinds_[l.alert_id][log_kind(l)];
  ids.push_back(l.id);
  if (static_cast<int64_t>(ids.size()) <= kLogKept) return;
  logs_.erase(ids.front());
  if (keep_changes_) dropped_logs_.push_back(ids.front());
  ids.pop_front();
}

namespace {
// A firing's notification is {title, body, data: {kind, alert_id, symbol_code,
// price}}; all but the price is the alert's own. This is its text up to the
// price's digits, which close it with `"}}`.
std::string notification_head(const Alert& a) {
  std::string body = a.message;
  if (body.empty()) {
    body.reserve(48);
    (body += a.symbol_code) += ' ';
    (body += a.condition == kCrossUp ? "cruza arriba de" : a.condition == kCrossDown ? "cruza abajo de" : "cruza") += ' ';
    body += decimal_text(a.target_price);
  }
  // The raw price value is a single open quote, so once the brace is dropped the text ends right
  // where the digits belong. The outer object loses its brace the same way, and trigger() puts
  // both back.
  std::string data = TextMembers(128)("kind", "price_alert")("alert_id", a.id)("symbol_code", a.symbol_code).raw("price", "\"").take();
  data.pop_back();  // the '}' after the open price
  std::string text = TextMembers(256)("title", a.name.empty() ? a.symbol_code : a.name)("body", body).raw("data", data).take();
  text.pop_back();
  return text;
}
}  // namespace

// Built on first use and kept by alert id. The entry is right only while the fixed members stay
// the same, so whatever edits them must erase it, as update() does.
const AlertBook::Texts& AlertBook::texts(const Alert& a) const {
  auto [it, made] = texts_.try_emplace(a.id);
  if (made) it->second = {alert_fixed_text(a), notification_head(a)};
  return it->second;
}

void AlertBook::push(const Alert& a, const char* event_type, const std::string* triggered_price) {
  const std::string& fixed = texts(a).fixed;
  TextMembers head(fixed.size() + 256);
  head("alert_id", a.id)("event_type", event_type);
  if (triggered_price) head("triggered_price", *triggered_price);
  add_alert_members(head, a, fixed);
  sink_.publish_text(a.account_id, "alert:" + std::to_string(a.account_id), push_text(head.take()));
}

// Count, times and status are set before the push, so the message shows the alert as the firing
// leaves it.
void AlertBook::trigger(Alert& a, double mid) {
  const int64_t now = clock_.now_ms();
  ++a.trigger_count;
  a.last_triggered_ms = now;
  a.updated_ms = now;
  if (a.trigger_mode == kOnce) a.status = kTriggered;
  // A firing marks the alert as moved, not dirty, so collect() writes a small state record instead
  // of the whole alert.
  if (keep_changes_) moved_.insert(a.id);
  // A mid can fall halfway between two quotes, hence the extra digit: with 5 digits, 1.10000 and
  // 1.10001 give 1.100005, which needs 6.
  const double price = round_to(mid, a.digits + 1);
  const std::string price_text = decimal_text(price);  // digits only: nothing to escape
  add_log(a, kLogTriggered, price);
  push(a, "alert.triggered", &price_text);
  if (a.notify_app) {
    const std::string& head = texts(a).notification;
    std::string note;
    note.reserve(head.size() + price_text.size() + 3);
    ((note += head) += price_text) += "\"}}";
    sink_.publish_text(a.account_id, "notification:" + std::to_string(a.account_id), push_text(std::move(note)));
    add_log(a, kLogNotificationSent, price, kChannelApp);
  }
  // This server has no push or mail delivery; say so in the log instead of claiming success.
  for (auto [on, channel] : {std::pair{a.notify_push, kChannelPush}, std::pair{a.notify_email, kChannelEmail}})
    if (on) add_log(a, kLogNotificationFailed, price, channel, true);
}

void AlertBook::expire_one(Alert& a, int64_t now) {
  a.status = kExpired;
  a.updated_ms = now;
  if (keep_changes_) moved_.insert(a.id);
  add_log(a, kLogExpired, std::nullopt);
  push(a, "alert.updated");
}

void AlertBook::on_price(const Tick& t) {
  // An alert past its expiry never fires, whatever symbol it watches.
  if (!expiry_.empty()) expire_due(clock_.now_ms());
  auto it = watches_.find(t.code);
  if (it == watches_.end()) return;
  std::vector<int64_t>& hit = hit_;
  for (auto& w : it->second) {
    // What prices() gives its accounts: spreads are fixed while the engine runs.
    const EffectivePrices px = effective_prices(t, w->spread);
    // An invalid price leaves the stored mid alone, so the next valid tick is compared with the
    // last valid one.
    if (!px.valid()) continue;
    const double mid = px.mid();
    hit.clear();
    // The first price only sets the mid. After that each tick covers the span from the last one:
    // with 1.0998 stored and 1.1003 arriving, the up levels are asked about that span, and the
    // next tick starts from 1.1003.
    if (w->mid) {
      if (mid > *w->mid) w->up.crossed(*w->mid, mid, hit);
      else w->down.crossed(*w->mid, mid, hit);
    }
    w->mid = mid;
    std::sort(hit.begin(), hit.end());  // in the order they were made
    for (int64_t id : hit) {
      Alert& a = *placed_.at(id).alert;
      a.last_mid = mid;
      trigger(a, mid);
      // A once-only alert has just left the active state, and place() takes its levels out. A
      // repeating one keeps them and can fire at a later cross.
      if (a.status != kActive) place(a);
    }
    // The set is swapped out first because place() erases from `unprimed`, which would break a
    // loop running over it. These alerts get their levels only now, after the crossing test, so
    // they cannot fire on this tick.
    for (int64_t id : std::exchange(w->unprimed, {})) {
      Alert& a = alerts_.at(id);
      a.last_mid = mid;
      place(a);
    }
  }
}

void AlertBook::expire() { expire_due(clock_.now_ms()); }

json AlertBook::create(int64_t account, const AlertRequest& f) {
  if (!f.symbol_id) field_error("symbol_id", "symbol_id is required", "is required");
  if (!f.target) field_error("target_price", "target_price is required", "is required");
  const SymbolInfo sym = require_symbol(market_, *f.symbol_id);
  const int64_t now = clock_.now_ms();
  if (f.expires_ms && *f.expires_ms <= now) throw EngineError(422, "expires_at must lie in the future");
  Alert a;
  // Taken after the checks, so a refused request uses up no id.
  a.id = next_alert_++;
  a.account_id = account;
  a.symbol_id = sym.id;
  a.symbol_code = sym.code;
  a.symbol_name = sym.name.empty() ? sym.code : sym.name;
  a.digits = sym.digits;
  a.condition = f.condition.value_or(kCrossUp);
  a.target_price = *f.target;
  a.trigger_mode = f.trigger_mode.value_or(kOnce);
  a.name = f.name.value_or("");
  a.message = f.message.value_or("");
  a.notify_app = f.notify_app.value_or(true);
  a.notify_push = f.notify_push.value_or(false);
  a.notify_email = f.notify_email.value_or(false);
  a.expires_ms = f.expires_ms;
  a.status = f.status.value_or(kActive);
  a.created_ms = a.updated_ms = now;
  // The price at creation decides the side a cross is measured from; without one the alert starts
  // unprimed.
  if (auto px = prices_(account, sym.code)) a.last_mid = px->mid();
  auto& stored = alerts_.emplace(a.id, a).first->second;
  place(stored);
  if (keep_changes_) dirty_.insert(stored.id);
  add_log(stored, kLogCreated, stored.last_mid);
  push(stored, "alert.created");
  return to_json(stored);
}

json AlertBook::update(int64_t account, int64_t id, const AlertRequest& f) {
  Alert& a = ref(account, id);
  const int64_t now = clock_.now_ms();
  // Must come before the copy, which carries last_mid along when the alert is not re-armed.
  sync_mid(a);
  // Edits go to a copy, so a request refused halfway leaves the stored alert as it was.
  Alert n = a;
  if (f.symbol_id && *f.symbol_id != a.symbol_id) {
    const SymbolInfo sym = require_symbol(market_, *f.symbol_id);
    n.symbol_id = sym.id;
    n.symbol_code = sym.code;
    n.symbol_name = sym.name.empty() ? sym.code : sym.name;
    n.digits = sym.digits;
  }
  if (f.condition) n.condition = *f.condition;
  if (f.trigger_mode) n.trigger_mode = *f.trigger_mode;
  if (f.target) n.target_price = *f.target;
  if (f.name) n.name = *f.name;
  if (f.message) n.message = *f.message;
  if (f.notify_app) n.notify_app = *f.notify_app;
  if (f.notify_push) n.notify_push = *f.notify_push;
  if (f.notify_email) n.notify_email = *f.notify_email;
  // has_expiry tells an expiry that was not sent from one sent empty, which clears it. A time
  // already past is accepted only if it is the one the alert has, so a client may send the whole
  // record back.
  if (f.has_expiry) {
    if (f.expires_ms && *f.expires_ms <= now && (*f.expires_ms != a.expires_ms.value_or(-1)))
      throw EngineError(422, "expires_at must lie in the future");
    n.expires_ms = f.expires_ms;
  }
  if (f.status) n.status = *f.status;
  // An expired alert keeps its old expires_ms, so setting only the status back to active ends
  // here.
  if (n.status == kActive && n.expires_ms && *n.expires_ms <= now)
    throw EngineError(422, "The alert has expired; give it a later expiry to reactivate it");
  // A moved level or a re-armed alert waits for a fresh cross from here.
  const bool rearm = n.symbol_id != a.symbol_id || n.condition != a.condition || n.target_price != a.target_price ||
                     (n.status == kActive && a.status != kActive);
  if (rearm) {
    auto px = prices_(account, n.symbol_code);
    n.last_mid = px ? std::optional<double>(px->mid()) : std::nullopt;
  }
  n.updated_ms = now;
  a = n;
  // Has to happen before push(), which would otherwise send the old name, target or message.
  texts_.erase(a.id);
  place(a);
  if (keep_changes_) dirty_.insert(a.id);
  add_log(a, kLogUpdated, a.last_mid);
  push(a, "alert.updated");
  return to_json(a);
}

json AlertBook::remove(int64_t account, int64_t id) {
  Alert& a = ref(account, id);
  // The entry is made while the alert still exists, as add_log reads from it. Its log lists are
  // left in place, so logs() can still answer for the deleted id.
  add_log(a, kLogDeleted, std::nullopt);
  sink_.publish_text(account, "alert:" + std::to_string(account),
                     push_text(TextMembers()("alert_id", id)("event_type", "alert.deleted").take()));
  unplace(id);
  alerts_.erase(id);
  texts_.erase(id);
  // collect() looks these ids up with at(), so a deleted one left behind would make it throw.
  dirty_.erase(id);
  moved_.erase(id);
  if (keep_changes_) removed_.insert(id);
  return {{"deleted", true}, {"id", id}};
}

// Walks the ids backwards, newest first. All matches go out as a single page, and per_page stays
// at least 1 for an empty list.
json AlertBook::list(int64_t account, const AlertFilter& f) const {
  json list = json::array();
  for (auto it = alerts_.rbegin(); it != alerts_.rend(); ++it) {
    const Alert& a = it->second;
    if (a.account_id != account || (!f.statuses.empty() && !f.statuses.count(a.status)) ||
        (f.symbol_id && a.symbol_id != *f.symbol_id))
      continue;
    list.push_back(to_json(a));
  }
  const int64_t total = static_cast<int64_t>(list.size());
  return {{"data", list}, {"meta", {{"total", total}, {"page", 1}, {"per_page", std::max<int64_t>(total, 1)}, {"last_page", 1}}}};
}

json AlertBook::get(int64_t account, int64_t id) { return to_json(ref(account, id)); }

json AlertBook::logs(int64_t account, std::optional<int64_t> alert_id, const AlertLogFilter& f) const {
  const int64_t limit = std::min(f.limit, kLogKept);
  auto wanted = [&](const AlertLog& l) { return f.events.empty() || f.events.count(l.event_type); };
  json out = json::array();
  if (!alert_id) {
    for (auto it = logs_.rbegin(); it != logs_.rend() && static_cast<int64_t>(out.size()) < limit; ++it)
      if (it->second.account_id == account && wanted(it->second)) out.push_back(to_json(it->second));
    return out;
  }
  // One alert's events, from its kinds' lists (they outlive a deleted alert).
  std::vector<int64_t> ids;
  if (auto it = log_kinds_.find(*alert_id); it != log_kinds_.end())
    for (const KindLog& kind : it->second) {
      // The entries under an alert id all carry that alert's account, so checking the first of a
      // kind is enough.
      if (!kind.size() || logs_.at(kind.front()).account_id != account) continue;
      ids.insert(ids.end(), kind.begin(), kind.end());
    }
  auto known = alerts_.find(*alert_id);
  // A deleted alert still answers from its entries; the 404 is for an id with neither entries nor
  // an alert of this account.
  if (ids.empty() && (known == alerts_.end() || known->second.account_id != account)) throw EngineError(404, "Alert not found");
  // Sorting through reverse iterators puts the largest id first and merges the kinds: 4, 9, 7
  // becomes 9, 7, 4.
  std::sort(ids.rbegin(), ids.rend());
  for (int64_t id : ids) {
    if (static_cast<int64_t>(out.size()) >= limit) break;
    const AlertLog& l = logs_.at(id);
    if (wanted(l)) out.push_back(to_json(l));
  }
  return out;
}

// Ids start from 1 again, and pending changes are dropped too, so nothing of the old content
// reaches a later batch.
void AlertBook::clear() {
  alerts_.clear();
  texts_.clear();
  watches_.clear();
  placed_.clear();
  expiry_.clear();
  logs_.clear();
  log_kinds_.clear();
  next_alert_ = next_log_ = 1;
  changes_written();
}

// ---------------------------------------------------------------- persistence

bool AlertBook::has_changes() const {
  return !dirty_.empty() || !moved_.empty() || !removed_.empty() || !new_logs_.empty() || !dropped_logs_.empty();
}

// The id sets stay filled until changes_written(), but the new log entries are handed over here,
// and from then on the batch holds them for the store.
void AlertBook::collect(Store::Batch& b) {
  for (int64_t id : dirty_) {
    const Alert& a = alerts_.at(id);
    TextMembers m;
    b.puts.push_back({"alert", id, a.account_id, nullptr, add_alert_members(m, a, texts(a).fixed).take()});
  }
  for (int64_t id : moved_) {
    // The full row already carries the status, count and times.
    if (dirty_.count(id)) continue;
    const Alert& a = alerts_.at(id);
    b.alert_states.push_back({id, a.status, a.trigger_count, a.last_triggered_ms, a.updated_ms});
  }
  for (int64_t id : removed_) b.removes.emplace_back("alert", id);
  if (b.logs.empty()) b.logs = std::move(new_logs_);
  else b.logs.insert(b.logs.end(), new_logs_.begin(), new_logs_.end());
  new_logs_.clear();
  for (int64_t id : dropped_logs_) b.removes.emplace_back("alert_log", id);
  b.counters["alert"] = next_alert_;
  b.counters["alert_log"] = next_log_;
}

void AlertBook::changes_written() {
  dirty_.clear();
  moved_.clear();
  removed_.clear();
  new_logs_.clear();
  dropped_logs_.clear();
}

// The order matters: rows first, then the newer states over them, then place(), which goes by the
// status. Placed any earlier, a once-only alert that had fired since its row was written would be
// armed again.
void AlertBook::restore(Store& s, const std::map<std::string, int64_t>& counters) {
  for (auto& row : s.load("alert")) {
    Alert a = alert_from_json(row.data);
    next_alert_ = std::max(next_alert_, a.id + 1);
    alerts_.emplace(a.id, std::move(a));
  }
  for (const auto& st : s.load_alert_states()) {  // firings since the rows were written
    auto it = alerts_.find(st.id);
    if (it == alerts_.end()) continue;
    Alert& a = it->second;
    a.status = st.status;
    a.trigger_count = st.trigger_count;
    a.last_triggered_ms = st.last_triggered_ms;
    a.updated_ms = st.updated_ms;
  }
  // Loaded alerts have no last_mid, so the active ones start unprimed, and a cross that happened
  // while the engine was down does not fire.
  for (auto& [id, a] : alerts_) place(a);
  for (auto& l : s.load_logs()) {
    next_log_ = std::max(next_log_, l.id + 1);
    keep(std::move(l));  // what a long log let go of goes with the next write
  }
  // Counters outlive deleted records, so an id is never handed out twice.
  if (auto it = counters.find("alert"); it != counters.end()) next_alert_ = std::max(next_alert_, it->second);
  if (auto it = counters.find("alert_log"); it != counters.end()) next_log_ = std::max(next_log_, it->second);
}

}  // namespace ts::trading
