#pragma once
#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ts::engine {

struct DbError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A write the storage could not take (a full disk, a file system that went
// read-only): nothing of it was kept, and it may work again later.
struct DbUnwritable : DbError {
  using DbError::DbError;
};

// One value of a bound parameter or a result column.
using DbValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

struct DbRow {
  std::vector<DbValue> cols;
  std::int64_t i(std::size_t c) const;      // 0 for NULL
  double d(std::size_t c) const;            // 0 for NULL
  std::string s(std::size_t c) const;       // "" for NULL
  bool null(std::size_t c) const { return std::holds_alternative<std::nullptr_t>(cols.at(c)); }
};

// One SQLite connection shared by every thread. Every call holds the lock;
// `transaction` holds it across a whole unit of work (calls nest). Statements
// are prepared once per SQL text and kept. A database on a file is
// checkpointed by a thread of its own, so a commit does not wait for the
// checkpoint's disk syncs.
class Db {
 public:
  explicit Db(const std::string& path);  // ":memory:" for a throwaway database
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const std::string& sql);  // one or more statements, no parameters
  std::vector<DbRow> query(const std::string& sql, const std::vector<DbValue>& args = {});
  std::optional<DbRow> one(const std::string& sql, const std::vector<DbValue>& args = {});
  // Runs a statement; returns the number of changed rows.
  std::int64_t run(const std::string& sql, const std::vector<DbValue>& args = {});
  std::int64_t last_insert_id();

  void transaction(const std::function<void()>& fn);

  // Applies, in order, the steps of `module` beyond the version already
  // recorded; each step runs in its own transaction.
  void migrate(const std::string& module, const std::vector<std::string>& steps);
  // Drops every table (test-control reset); migrations then run again.
  void wipe();

  const std::string& path() const { return path_; }

  // A statement its owner keeps and runs many times inside transaction(),
  // for a hot path's writes: no SQL text to look up, no value copied. Binds
  // count from 1 and are refused outside the transaction of the calling
  // thread; a text must outlive run(). Destroy it before its Db.
  class Statement {
   public:
    Statement(Db& db, std::string sql) : db_(db), sql_(std::move(sql)) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& integer(int i, std::int64_t v);
    Statement& real(int i, double v);
    Statement& text(int i, std::string_view v);
    Statement& null(int i);
    template <class T>
    Statement& integer(int i, const std::optional<T>& v) { return v ? integer(i, *v) : null(i); }
    Statement& real(int i, const std::optional<double>& v) { return v ? real(i, *v) : null(i); }
    // Steps to the end and makes the statement ready for its next binds.
    void run();

   private:
    sqlite3_stmt* get();
    void check(int rc);
    Db& db_;
    std::string sql_;
    sqlite3_stmt* st_ = nullptr;  // prepared at the first bind
  };

 private:
  sqlite3_stmt* prepared(const std::string& sql);
  void forget_statements();
  static int on_commit(void* self, sqlite3* db, const char* name, int wal_pages);
  void checkpoint_loop(sqlite3* own);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;
  std::atomic<std::thread::id> tx_owner_{};  // the thread in the outermost transaction()
  std::unordered_map<std::string, sqlite3_stmt*> statements_;

  std::mutex checkpoint_mu_;
  std::condition_variable checkpoint_cv_;
  bool checkpoint_wanted_ = false, closing_ = false;
  int checkpointed_pages_ = 0;  // of the log as it is
  std::thread checkpointer_;
};

}  // namespace ts::engine
