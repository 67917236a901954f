#include "engine/trading/store.hpp"

#include <functional>
#include <set>
#include <string_view>
#include <unordered_set>

namespace ts::trading {

namespace {
// A table per kind keyed by id: new records go at the end of their table and
// a save touches few pages.
constexpr const char* kKinds[] = {"account", "order", "position", "alert", "alert_log"};

std::string table_of(std::string_view kind) {
  for (const char* k : kKinds)
    if (kind == k) return std::string("trading_") + k;
  throw engine::DbError("no table for records of kind " + std::string(kind));
}
}  // namespace

std::vector<std::string> Store::schema() {
  std::string split;
  for (const char* k : kKinds)
    split += "CREATE TABLE " + table_of(k) + " (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, data TEXT NOT NULL); INSERT INTO " +
             table_of(k) + " SELECT id, account_id, data FROM trading_records WHERE kind = '" + k + "'; ";
  split += "DROP TABLE trading_records";
  return {"CREATE TABLE IF NOT EXISTS trading_records (kind TEXT NOT NULL, id INTEGER NOT NULL, "
          "account_id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))",
          "CREATE TABLE IF NOT EXISTS trading_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS trading_levels (position_id INTEGER PRIMARY KEY, ts_price REAL, best_price REAL)",
          split,
          // One b-tree rather than a table and its key index.
          "CREATE TABLE trading_counters_new (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID; "
          "INSERT INTO trading_counters_new SELECT name, value FROM trading_counters; DROP TABLE trading_counters; "
          "ALTER TABLE trading_counters_new RENAME TO trading_counters",
          // Typed log entries: a firing writes two, and as JSON text they were most of a step's write.
          "ALTER TABLE trading_alert_log RENAME TO trading_alert_log_text; "
          "CREATE TABLE trading_alert_log (id INTEGER PRIMARY KEY, alert_id INTEGER NOT NULL, account_id INTEGER NOT NULL, "
          "event_type INTEGER NOT NULL, ts INTEGER NOT NULL, price REAL, symbol TEXT, condition INTEGER, channel INTEGER, "
          "unavailable INTEGER NOT NULL); "
          "INSERT INTO trading_alert_log SELECT id, json_extract(data, '$.alert_id'), account_id, json_extract(data, '$.event_type'), "
          "COALESCE(CAST(strftime('%s', json_extract(data, '$.created_at')) AS INTEGER) * 1000 + "
          "CAST(substr(json_extract(data, '$.created_at'), 21, 3) AS INTEGER), 0), "
          "CASE json_type(data, '$.price_at_event') WHEN 'text' THEN CAST(json_extract(data, '$.price_at_event') AS REAL) END, "
          "CASE json_type(data, '$.details') WHEN 'object' THEN COALESCE(json_extract(data, '$.details.symbol'), '') END, "
          "CASE json_type(data, '$.details') WHEN 'object' THEN CASE json_extract(data, '$.details.condition') "
          "WHEN 'cross_up' THEN 1 WHEN 'cross_down' THEN 2 ELSE 0 END END, "
          "CASE json_extract(data, '$.details.channel') WHEN 'app' THEN 0 WHEN 'push' THEN 1 WHEN 'email' THEN 2 END, "
          "json_type(data, '$.details.reason') IS NOT NULL FROM trading_alert_log_text; "
          "DROP TABLE trading_alert_log_text; "
          "CREATE TABLE trading_alert_state (id INTEGER PRIMARY KEY, status INTEGER NOT NULL, trigger_count INTEGER NOT NULL, "
          "last_triggered_ms INTEGER, updated_ms INTEGER NOT NULL)"};
}

std::vector<Store::AlertState> DbStore::load_alert_states() {
  std::vector<AlertState> out;
  for (auto& r : db_.query("SELECT id, status, trigger_count, last_triggered_ms, updated_ms FROM trading_alert_state")) {
    AlertState a{r.i(0), static_cast<int>(r.i(1)), static_cast<int>(r.i(2)), std::nullopt, r.i(4)};
    if (!r.null(3)) a.last_triggered_ms = r.i(3);
    out.push_back(a);
  }
  return out;
}

std::vector<AlertLog> DbStore::load_logs() {
  std::vector<AlertLog> out;
  for (auto& r : db_.query("SELECT id, alert_id, account_id, event_type, ts, price, symbol, condition, channel, unavailable "
                           "FROM trading_alert_log ORDER BY id")) {
    AlertLog l;
    l.id = r.i(0);
    l.alert_id = r.i(1);
    l.account_id = r.i(2);
    l.event_type = static_cast<int>(r.i(3));
    l.ts = r.i(4);
    if (!r.null(5)) l.price = r.d(5);
    l.has_details = !r.null(7);
    l.symbol = r.s(6);
    l.condition = static_cast<int>(r.i(7));
    l.channel = r.null(8) ? -1 : static_cast<int>(r.i(8));
    l.channel_unavailable = r.i(9) != 0;
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<Store::Row> DbStore::load(const std::string& kind) {
  std::vector<Row> out;
  for (auto& r : db_.query("SELECT id, data FROM " + table_of(kind) + " ORDER BY id"))
    out.push_back({r.i(0), json::parse(r.s(1))});
  return out;
}

std::map<std::string, int64_t> DbStore::load_counters() {
  std::map<std::string, int64_t> out;
  for (auto& r : db_.query("SELECT name, value FROM trading_counters")) out[r.s(0)] = r.i(1);
  return out;
}

std::vector<Store::Level> DbStore::load_levels() {
  std::vector<Level> out;
  for (auto& r : db_.query("SELECT position_id, ts_price, best_price FROM trading_levels")) {
    Level l{r.i(0), std::nullopt, std::nullopt};
    if (!r.null(1)) l.ts_price = r.d(1);
    if (!r.null(2)) l.best_price = r.d(2);
    out.push_back(l);
  }
  return out;
}

namespace {
struct KeyHash {
  size_t operator()(const std::pair<std::string_view, int64_t>& k) const {
    return std::hash<std::string_view>()(k.first) * 31 + std::hash<int64_t>()(k.second);
  }
};
}  // namespace

struct DbStore::Statements {
  using St = engine::Db::Statement;
  explicit Statements(engine::Db& db)
      : level_put(db, "INSERT OR REPLACE INTO trading_levels (position_id, ts_price, best_price) VALUES (?, ?, ?)"),
        level_drop(db, "DELETE FROM trading_levels WHERE position_id = ?"),
        state_put(db, "INSERT OR REPLACE INTO trading_alert_state (id, status, trigger_count, last_triggered_ms, updated_ms) "
                      "VALUES (?, ?, ?, ?, ?)"),
        state_drop(db, "DELETE FROM trading_alert_state WHERE id = ?"),
        log_put(db, "INSERT OR REPLACE INTO trading_alert_log (id, alert_id, account_id, event_type, ts, price, symbol, "
                    "condition, channel, unavailable) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        counter_put(db, "INSERT OR REPLACE INTO trading_counters (name, value) VALUES (?, ?)"),
        balance(db, "UPDATE accounts SET balance = ? WHERE id = ?") {
    for (const char* k : kKinds) {
      const std::string table = table_of(k);
      put.push_back(std::make_unique<St>(db, "INSERT OR REPLACE INTO " + table + " (id, account_id, data) VALUES (?, ?, ?)"));
      drop.push_back(std::make_unique<St>(db, "DELETE FROM " + table + " WHERE id = ?"));
    }
  }
  static std::size_t index(std::string_view kind) {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
      if (kind == kKinds[i]) return i;
    throw engine::DbError("no table for records of kind " + std::string(kind));
  }
  std::vector<std::unique_ptr<St>> put, drop;  // by kind, as kKinds
  St level_put, level_drop, state_put, state_drop, log_put, counter_put, balance;
};

DbStore::DbStore(engine::Db& db, bool mirror_balances)
    : db_(db), mirror_balances_(mirror_balances), st_(std::make_unique<Statements>(db)) {}

DbStore::~DbStore() = default;

void DbStore::write(const std::vector<const Batch*>& group) {
  // Later batches first: a record several of them changed is written once,
  // as the last one left it.
  std::unordered_set<std::pair<std::string_view, int64_t>, KeyHash> done;
  std::unordered_set<int64_t> levels_done, states_done, logs_dropped;
  std::set<std::string_view> counters_done;
  Statements& st = *st_;
  db_.transaction([&] {
    for (auto b = group.rbegin(); b != group.rend(); ++b) {
      for (auto r = (*b)->removes.rbegin(); r != (*b)->removes.rend(); ++r) {
        if (r->first == "alert_log") {  // many, and never written again
          if (logs_dropped.insert(r->second).second) st.drop[Statements::index(r->first)]->integer(1, r->second).run();
          continue;
        }
        if (!done.insert({r->first, r->second}).second) continue;
        st.drop[Statements::index(r->first)]->integer(1, r->second).run();
        if (r->first == "position") levels_done.insert(r->second);
        if (r->first == "alert" && states_done.insert(r->second).second) st.state_drop.integer(1, r->second).run();
      }
      for (auto p = (*b)->puts.rbegin(); p != (*b)->puts.rend(); ++p) {
        if (!done.insert({p->kind, p->id}).second) continue;
        std::string dumped;
        std::string_view text = p->text;
        if (text.empty()) text = dumped = p->data.dump();
        st.put[Statements::index(p->kind)]->integer(1, p->id).integer(2, p->account_id).text(3, text).run();
        // The row has what the narrow rows had.
        if (p->kind == "position" && levels_done.insert(p->id).second) st.level_drop.integer(1, p->id).run();
        if (p->kind == "alert" && states_done.insert(p->id).second) st.state_drop.integer(1, p->id).run();
        if (mirror_balances_ && p->kind == "account")
          st.balance.real(1, p->data.value("balance", 0.0)).integer(2, p->id).run();
      }
      for (auto l = (*b)->levels.rbegin(); l != (*b)->levels.rend(); ++l) {
        if (!levels_done.insert(l->position_id).second) continue;
        st.level_put.integer(1, l->position_id).real(2, l->ts_price).real(3, l->best_price).run();
      }
      for (auto a = (*b)->alert_states.rbegin(); a != (*b)->alert_states.rend(); ++a) {
        if (!states_done.insert(a->id).second) continue;
        st.state_put.integer(1, a->id).integer(2, a->status).integer(3, a->trigger_count).integer(4, a->last_triggered_ms)
            .integer(5, a->updated_ms).run();
      }
      for (const AlertLog& l : (*b)->logs) {
        if (!logs_dropped.empty() && logs_dropped.count(l.id)) continue;
        st.log_put.integer(1, l.id).integer(2, l.alert_id).integer(3, l.account_id).integer(4, l.event_type).integer(5, l.ts)
            .real(6, l.price);
        if (l.has_details) st.log_put.text(7, l.symbol).integer(8, l.condition);
        else st.log_put.null(7).null(8);
        if (l.channel >= 0) st.log_put.integer(9, l.channel);
        else st.log_put.null(9);
        st.log_put.integer(10, l.channel_unavailable).run();
      }
      for (const auto& [name, value] : (*b)->counters) {
        if (!counters_done.insert(name).second) continue;
        st.counter_put.text(1, name).integer(2, value).run();
      }
    }
  });
}

SqliteStore::SqliteStore(const std::string& path)
    : db_(std::make_unique<engine::Db>(path.empty() ? ":memory:" : path)), store_(*db_) {
  db_->migrate("trading", schema());
}

}  // namespace ts::trading
