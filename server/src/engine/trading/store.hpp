// Persistence of the engine's state. Records are kept as JSON texts by kind
// and id; the engine hands over what changed as one batch (one transaction)
// per request, and per pump for what ticks changed.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "types.hpp"

struct sqlite3;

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

  // Statements that create the tables (also used by stores over another connection).
  static std::vector<std::string> schema();
};

// A store with its own SQLite connection; "" or ":memory:" keeps it in memory.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  std::vector<Row> load(const std::string& kind) override;
  std::map<std::string, int64_t> load_counters() override;
  void write(const Batch& b) override;

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
};

}  // namespace ts::trading
