// Persistence of the engine's state. Records are kept as JSON texts by kind
// and id; the engine hands over what changed as one batch (one transaction)
// per request, and per pump for what ticks changed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/db.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

class Store {
 public:
  virtual ~Store() = default;
  struct Row {
    int64_t id;
    json data;
  };
  struct Put {
    std::string kind;
    int64_t id, account_id;
    json data;
  };
  struct Batch {
    std::vector<Put> puts;
    std::vector<std::pair<std::string, int64_t>> removes;
    std::map<std::string, int64_t> counters;
  };
  virtual std::vector<Row> load(const std::string& kind) = 0;
  virtual std::map<std::string, int64_t> load_counters() = 0;
  virtual void write(const Batch& b) = 0;

  // Statements that create the tables (a migration of the database they live in).
  static std::vector<std::string> schema();
};

// The records in a database shared with others (the server's); its owner
// creates the tables.
class DbStore : public Store {
 public:
  // `mirror_balances`: the database's accounts table takes each account's
  // balance in the same transaction as the trades that changed it.
  explicit DbStore(engine::Db& db, bool mirror_balances = false) : db_(db), mirror_balances_(mirror_balances) {}
  std::vector<Row> load(const std::string& kind) override;
  std::map<std::string, int64_t> load_counters() override;
  void write(const Batch& b) override;

 private:
  engine::Db& db_;
  bool mirror_balances_;
};

// A store with a database of its own; "" or ":memory:" keeps it in memory.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path);

  std::vector<Row> load(const std::string& kind) override { return store_.load(kind); }
  std::map<std::string, int64_t> load_counters() override { return store_.load_counters(); }
  void write(const Batch& b) override { store_.write(b); }

 private:
  std::unique_ptr<engine::Db> db_;
  DbStore store_;
};

}  // namespace ts::trading
