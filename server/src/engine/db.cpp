#include "engine/db.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace ts::engine {

namespace {
// The error of a failed step, telling the storage's refusals apart.
[[noreturn]] void fail(int rc, const std::string& message) {
  switch (rc & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
      throw DbUnwritable(message);
    default:
      throw DbError(message);
  }
}
}  // namespace

std::int64_t DbRow::i(std::size_t c) const {
  const auto& v = cols.at(c);
  if (auto p = std::get_if<std::int64_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return static_cast<std::int64_t>(*p);
  if (auto p = std::get_if<std::string>(&v)) return std::stoll(*p);
  return 0;
}

double DbRow::d(std::size_t c) const {
  const auto& v = cols.at(c);
  if (auto p = std::get_if<double>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return static_cast<double>(*p);
  if (auto p = std::get_if<std::string>(&v)) return std::stod(*p);
  return 0;
}

std::string DbRow::s(std::size_t c) const {
  const auto& v = cols.at(c);
  if (auto p = std::get_if<std::string>(&v)) return *p;
  if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
  if (auto p = std::get_if<double>(&v)) return std::to_string(*p);
  return {};
}

Db::Db(const std::string& path) : path_(path) {
  // No one reads SQLite's memory statistics, and keeping them takes a global
  // lock at every allocation. Only possible before SQLite's first use.
  static const int no_memory_statistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memory_statistics;
  // Sessions and password hashes live here: owner only. SQLite gives its
  // journal files the database file's mode.
  if (path != ":memory:" && !path.empty() && path.rfind("file:", 0) != 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  // Every use of the connection holds mu_ (a Statement's binds: its
  // transaction), so SQLite's own lock at each call would only be taken twice.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw DbError("cannot open database " + path + ": " + msg);
  }
  sqlite3_busy_timeout(db_, 5000);
  exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
  exec("PRAGMA journal_size_limit = 8388608");  // a log that grew under load shrinks when it starts over
  exec("CREATE TABLE IF NOT EXISTS schema_migrations (module TEXT PRIMARY KEY, version INTEGER NOT NULL)");
  if (path == ":memory:" || path.empty() || path.rfind("file:", 0) == 0) return;
  // The checkpointer's own connection copies the log into the database while
  // this one goes on committing.
  sqlite3* own = nullptr;
  if (sqlite3_open_v2(path.c_str(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(own);
    return;  // commits then checkpoint as SQLite does by default
  }
  sqlite3_busy_timeout(own, 5000);
  // A checkpoint needs a connection that has read the database and knows its log.
  if (sqlite3_exec(own, "PRAGMA synchronous = NORMAL; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(own);
    return;
  }
  sqlite3_wal_hook(db_, &Db::on_commit, this);  // replaces the automatic checkpoint
  checkpointer_ = std::thread([this, own] { checkpoint_loop(own); });
}

Db::~Db() {
  if (checkpointer_.joinable()) {
    {
      std::lock_guard lk(checkpoint_mu_);
      closing_ = true;
    }
    checkpoint_cv_.notify_one();
    checkpointer_.join();
  }
  forget_statements();
  if (db_) sqlite3_close(db_);
}

namespace {
// The checkpointer copies each further 1000 pages of log (SQLite's own
// step). Under a steady stream of commits it never quite catches up, so the
// log only starts over when a commit finds it this long and checkpoints the
// little that is left itself.
constexpr int kCheckpointPages = 1000;
constexpr int kCommitCheckpointPages = 16000;
}  // namespace

int Db::on_commit(void* self, sqlite3* db, const char* name, int wal_pages) {
  auto* me = static_cast<Db*>(self);
  if (wal_pages >= kCommitCheckpointPages) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  std::lock_guard lk(me->checkpoint_mu_);
  if (wal_pages < me->checkpointed_pages_) me->checkpointed_pages_ = 0;  // the log started over
  if (!me->checkpoint_wanted_ && wal_pages - me->checkpointed_pages_ >= kCheckpointPages) {
    me->checkpoint_wanted_ = true;
    me->checkpoint_cv_.notify_one();
  }
  return SQLITE_OK;
}

void Db::checkpoint_loop(sqlite3* own) {
  std::unique_lock lk(checkpoint_mu_);
  for (;;) {
    checkpoint_cv_.wait(lk, [&] { return checkpoint_wanted_ || closing_; });
    if (closing_) break;
    lk.unlock();
    int log = 0, done = 0;
    const int rc = sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &done);
    lk.lock();
    if (rc == SQLITE_OK && done > checkpointed_pages_) checkpointed_pages_ = done;
    checkpoint_wanted_ = false;
  }
  sqlite3_close(own);
}

void Db::forget_statements() {
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  statements_.clear();
}

sqlite3_stmt* Db::prepared(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  // The SQL texts are the program's own, but a few are put together from
  // filters: a bound keeps the cache from growing with their combinations.
  if (statements_.size() >= 256) forget_statements();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK)
    throw DbError(sqlite3_errmsg(db_));
  statements_.emplace(sql, st);
  return st;
}

void Db::exec(const std::string& sql) {
  std::lock_guard lk(mu_);
  char* err = nullptr;
  if (int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err); rc != SQLITE_OK) {
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    fail(rc, msg);
  }
}

namespace {
// A kept statement in use: ready for its next use however this one ends.
struct Stmt {
  sqlite3_stmt* s;
  ~Stmt() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

void bind_all(sqlite3* db, sqlite3_stmt* s, const std::vector<DbValue>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    int idx = static_cast<int>(i + 1);
    int rc = std::visit(
        [&](auto&& v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(s, idx);
          else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(s, idx, v);
          else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(s, idx, v);
          else return sqlite3_bind_text(s, idx, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);  // args outlive the step
        },
        args[i]);
    if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db));
  }
}
}  // namespace

std::vector<DbRow> Db::query(const std::string& sql, const std::vector<DbValue>& args) {
  std::lock_guard lk(mu_);
  Stmt st{prepared(sql)};
  bind_all(db_, st.s, args);
  std::vector<DbRow> rows;
  for (;;) {
    int rc = sqlite3_step(st.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) fail(rc, sqlite3_errmsg(db_));
    DbRow row;
    int n = sqlite3_column_count(st.s);
    row.cols.reserve(n);
    for (int c = 0; c < n; ++c) {
      switch (sqlite3_column_type(st.s, c)) {
        case SQLITE_INTEGER: row.cols.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(st.s, c))); break;
        case SQLITE_FLOAT: row.cols.emplace_back(sqlite3_column_double(st.s, c)); break;
        case SQLITE_NULL: row.cols.emplace_back(nullptr); break;
        default: {
          auto p = reinterpret_cast<const char*>(sqlite3_column_text(st.s, c));
          row.cols.emplace_back(std::string(p ? p : "", sqlite3_column_bytes(st.s, c)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<DbRow> Db::one(const std::string& sql, const std::vector<DbValue>& args) {
  auto rows = query(sql, args);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::int64_t Db::run(const std::string& sql, const std::vector<DbValue>& args) {
  std::lock_guard lk(mu_);
  query(sql, args);
  return sqlite3_changes(db_);
}

std::int64_t Db::last_insert_id() {
  std::lock_guard lk(mu_);
  return sqlite3_last_insert_rowid(db_);
}

void Db::transaction(const std::function<void()>& fn) {
  std::lock_guard lk(mu_);
  bool outer = sqlite3_get_autocommit(db_) != 0;
  if (!outer) {  // already inside one: join it
    fn();
    return;
  }
  run("BEGIN IMMEDIATE");
  tx_owner_ = std::this_thread::get_id();
  try {
    fn();
    run("COMMIT");
    tx_owner_ = std::thread::id();
  } catch (...) {
    tx_owner_ = std::thread::id();
    try {
      if (!sqlite3_get_autocommit(db_)) run("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

Db::Statement::~Statement() {
  std::lock_guard lk(db_.mu_);
  if (st_) sqlite3_finalize(st_);
}

sqlite3_stmt* Db::Statement::get() {
  // Binds take no lock of their own: the transaction holds it.
  if (db_.tx_owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
    throw DbError("a kept statement is bound outside its transaction");
  if (!st_ && sqlite3_prepare_v2(db_.db_, sql_.c_str(), static_cast<int>(sql_.size()), &st_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
    throw DbError(sqlite3_errmsg(db_.db_));
  }
  return st_;
}

void Db::Statement::check(int rc) {
  if (rc != SQLITE_OK) throw DbError(sqlite3_errmsg(db_.db_));
}

Db::Statement& Db::Statement::integer(int i, std::int64_t v) {
  check(sqlite3_bind_int64(get(), i, v));
  return *this;
}

Db::Statement& Db::Statement::real(int i, double v) {
  check(sqlite3_bind_double(get(), i, v));
  return *this;
}

Db::Statement& Db::Statement::text(int i, std::string_view v) {
  check(sqlite3_bind_text(get(), i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
  return *this;
}

Db::Statement& Db::Statement::null(int i) {
  check(sqlite3_bind_null(get(), i));
  return *this;
}

void Db::Statement::run() {
  std::lock_guard lk(db_.mu_);
  sqlite3_stmt* s = get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_.db_);
  sqlite3_reset(s);
  sqlite3_clear_bindings(s);
  if (rc != SQLITE_DONE) fail(rc, error);
}

void Db::migrate(const std::string& module, const std::vector<std::string>& steps) {
  std::lock_guard lk(mu_);
  auto row = one("SELECT version FROM schema_migrations WHERE module = ?", {module});
  std::int64_t have = row ? row->i(0) : 0;
  for (std::size_t v = static_cast<std::size_t>(have); v < steps.size(); ++v) {
    transaction([&] {
      exec(steps[v]);
      run("INSERT INTO schema_migrations(module, version) VALUES(?, ?) "
          "ON CONFLICT(module) DO UPDATE SET version = excluded.version",
          {module, static_cast<std::int64_t>(v + 1)});
    });
  }
}

void Db::wipe() {
  std::lock_guard lk(mu_);
  forget_statements();
  exec("PRAGMA foreign_keys = OFF");
  auto tables = query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  for (auto& t : tables) exec("DROP TABLE IF EXISTS \"" + t.s(0) + "\"");
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE IF NOT EXISTS schema_migrations (module TEXT PRIMARY KEY, version INTEGER NOT NULL)");
}

}  // namespace ts::engine
