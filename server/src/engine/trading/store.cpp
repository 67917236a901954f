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
          "ALTER TABLE trading_counters_new RENAME TO trading_counters"};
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

void DbStore::write(const std::vector<const Batch*>& group) {
  // Later batches first: a record several of them changed is written once,
  // as the last one left it.
  std::unordered_set<std::pair<std::string_view, int64_t>, KeyHash> done;
  std::set<int64_t> levels_done;
  std::set<std::string_view> counters_done;
  db_.transaction([&] {
    for (auto b = group.rbegin(); b != group.rend(); ++b) {
      for (auto r = (*b)->removes.rbegin(); r != (*b)->removes.rend(); ++r) {
        if (!done.insert({r->first, r->second}).second) continue;
        db_.run("DELETE FROM " + table_of(r->first) + " WHERE id = ?", {r->second});
        if (r->first == "position") levels_done.insert(r->second);
      }
      for (auto p = (*b)->puts.rbegin(); p != (*b)->puts.rend(); ++p) {
        if (!done.insert({p->kind, p->id}).second) continue;
        db_.run("INSERT OR REPLACE INTO " + table_of(p->kind) + " (id, account_id, data) VALUES (?, ?, ?)",
                {p->id, p->account_id, p->text.empty() ? p->data.dump() : p->text});
        if (p->kind == "position" && levels_done.insert(p->id).second)
          db_.run("DELETE FROM trading_levels WHERE position_id = ?", {p->id});  // the row has it
        if (mirror_balances_ && p->kind == "account")
          db_.run("UPDATE accounts SET balance = ? WHERE id = ?", {p->data.value("balance", 0.0), p->id});
      }
      for (auto l = (*b)->levels.rbegin(); l != (*b)->levels.rend(); ++l) {
        if (!levels_done.insert(l->position_id).second) continue;
        auto value = [](const std::optional<double>& v) { return v ? engine::DbValue(*v) : engine::DbValue(nullptr); };
        db_.run("INSERT OR REPLACE INTO trading_levels (position_id, ts_price, best_price) VALUES (?, ?, ?)",
                {l->position_id, value(l->ts_price), value(l->best_price)});
      }
      for (const auto& [name, value] : (*b)->counters) {
        if (!counters_done.insert(name).second) continue;
        db_.run("INSERT OR REPLACE INTO trading_counters (name, value) VALUES (?, ?)", {name, value});
      }
    }
  });
}

SqliteStore::SqliteStore(const std::string& path)
    : db_(std::make_unique<engine::Db>(path.empty() ? ":memory:" : path)), store_(*db_) {
  db_->migrate("trading", schema());
}

}  // namespace ts::trading
