#include "engine/trading/store.hpp"

namespace ts::trading {

std::vector<std::string> Store::schema() {
  return {"CREATE TABLE IF NOT EXISTS trading_records (kind TEXT NOT NULL, id INTEGER NOT NULL, "
          "account_id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))",
          "CREATE TABLE IF NOT EXISTS trading_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)"};
}

std::vector<Store::Row> DbStore::load(const std::string& kind) {
  std::vector<Row> out;
  for (auto& r : db_.query("SELECT id, data FROM trading_records WHERE kind = ? ORDER BY id", {kind}))
    out.push_back({r.i(0), json::parse(r.s(1))});
  return out;
}

std::map<std::string, int64_t> DbStore::load_counters() {
  std::map<std::string, int64_t> out;
  for (auto& r : db_.query("SELECT name, value FROM trading_counters")) out[r.s(0)] = r.i(1);
  return out;
}

void DbStore::write(const Batch& b) {
  db_.transaction([&] {
    for (const auto& p : b.puts) {
      db_.run("INSERT OR REPLACE INTO trading_records (kind, id, account_id, data) VALUES (?, ?, ?, ?)",
              {p.kind, p.id, p.account_id, p.data.dump()});
      if (mirror_balances_ && p.kind == "account")
        db_.run("UPDATE accounts SET balance = ? WHERE id = ?", {p.data.value("balance", 0.0), p.id});
    }
    for (const auto& [kind, id] : b.removes)
      db_.run("DELETE FROM trading_records WHERE kind = ? AND id = ?", {kind, id});
    for (const auto& [name, value] : b.counters)
      db_.run("INSERT OR REPLACE INTO trading_counters (name, value) VALUES (?, ?)", {name, value});
  });
}

SqliteStore::SqliteStore(const std::string& path)
    : db_(std::make_unique<engine::Db>(path.empty() ? ":memory:" : path)), store_(*db_) {
  db_->migrate("trading", schema());
}

}  // namespace ts::trading
