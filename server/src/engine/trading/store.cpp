#include "store.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace ts::trading {
namespace {

struct Stmt {
  sqlite3* db;
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* d, const char* sql) : db(d) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s); }
  void done() {
    if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
  }
};

}  // namespace

std::vector<std::string> Store::schema() {
  return {"CREATE TABLE IF NOT EXISTS trading_records (kind TEXT NOT NULL, id INTEGER NOT NULL, "
          "account_id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))",
          "CREATE TABLE IF NOT EXISTS trading_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)"};
}

SqliteStore::SqliteStore(const std::string& path) {
  const std::string p = path.empty() ? ":memory:" : path;
  if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + p + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  for (const auto& s : schema()) exec(s.c_str());
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

void SqliteStore::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + msg);
  }
}

std::vector<Store::Row> SqliteStore::load(const std::string& kind) {
  Stmt st(db_, "SELECT id, data FROM trading_records WHERE kind = ? ORDER BY id");
  sqlite3_bind_text(st.s, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<Row> rows;
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
    rows.push_back({sqlite3_column_int64(st.s, 0), json::parse(text ? text : "null")});
  }
  return rows;
}

std::map<std::string, int64_t> SqliteStore::load_counters() {
  Stmt st(db_, "SELECT name, value FROM trading_counters");
  std::map<std::string, int64_t> out;
  while (sqlite3_step(st.s) == SQLITE_ROW)
    out[reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0))] = sqlite3_column_int64(st.s, 1);
  return out;
}

void SqliteStore::write(const Batch& b) {
  exec("BEGIN");
  try {
    {
      Stmt put(db_, "INSERT OR REPLACE INTO trading_records (kind, id, account_id, data) VALUES (?, ?, ?, ?)");
      for (const auto& p : b.puts) {
        const std::string text = p.data.dump();
        sqlite3_reset(put.s);
        sqlite3_bind_text(put.s, 1, p.kind.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(put.s, 2, p.id);
        sqlite3_bind_int64(put.s, 3, p.account_id);
        sqlite3_bind_text(put.s, 4, text.c_str(), -1, SQLITE_TRANSIENT);
        put.done();
      }
    }
    for (const auto& [kind, id] : b.removes) {
      Stmt del(db_, "DELETE FROM trading_records WHERE kind = ? AND id = ?");
      sqlite3_bind_text(del.s, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(del.s, 2, id);
      del.done();
    }
    for (const auto& [name, value] : b.counters) {
      Stmt c(db_, "INSERT OR REPLACE INTO trading_counters (name, value) VALUES (?, ?)");
      sqlite3_bind_text(c.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(c.s, 2, value);
      c.done();
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace ts::trading
