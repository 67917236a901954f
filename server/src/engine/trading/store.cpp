#include "store.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace engine {
namespace {

struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite prepare: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s); }
};

}  // namespace

Store::Store(const std::string& path) {
  const std::string p = path.empty() ? ":memory:" : path;
  if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("cannot open database " + p + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  exec("CREATE TABLE IF NOT EXISTS engine_records (kind TEXT NOT NULL, id INTEGER NOT NULL, "
       "account_id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))");
  exec("CREATE TABLE IF NOT EXISTS engine_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
}

Store::~Store() { sqlite3_close(db_); }

void Store::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw std::runtime_error("sqlite: " + msg);
  }
}

std::vector<Store::Row> Store::load(const std::string& kind) {
  Stmt st(db_, "SELECT id, data FROM engine_records WHERE kind = ? ORDER BY id");
  sqlite3_bind_text(st.s, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<Row> rows;
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 1));
    rows.push_back({sqlite3_column_int64(st.s, 0), json::parse(text ? text : "null")});
  }
  return rows;
}

std::map<std::string, int64_t> Store::load_counters() {
  Stmt st(db_, "SELECT name, value FROM engine_counters");
  std::map<std::string, int64_t> out;
  while (sqlite3_step(st.s) == SQLITE_ROW)
    out[reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0))] = sqlite3_column_int64(st.s, 1);
  return out;
}

void Store::begin() { exec("BEGIN"); }
void Store::commit() { exec("COMMIT"); }
void Store::rollback() { exec("ROLLBACK"); }

void Store::put(const std::string& kind, int64_t id, int64_t account_id, const json& data) {
  Stmt st(db_, "INSERT OR REPLACE INTO engine_records (kind, id, account_id, data) VALUES (?, ?, ?, ?)");
  const std::string text = data.dump();
  sqlite3_bind_text(st.s, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st.s, 2, id);
  sqlite3_bind_int64(st.s, 3, account_id);
  sqlite3_bind_text(st.s, 4, text.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st.s) != SQLITE_DONE) throw std::runtime_error(std::string("sqlite put: ") + sqlite3_errmsg(db_));
}

void Store::remove(const std::string& kind, int64_t id) {
  Stmt st(db_, "DELETE FROM engine_records WHERE kind = ? AND id = ?");
  sqlite3_bind_text(st.s, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st.s, 2, id);
  sqlite3_step(st.s);
}

void Store::set_counter(const std::string& name, int64_t value) {
  Stmt st(db_, "INSERT OR REPLACE INTO engine_counters (name, value) VALUES (?, ?)");
  sqlite3_bind_text(st.s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int64(st.s, 2, value);
  sqlite3_step(st.s);
}

}  // namespace engine
