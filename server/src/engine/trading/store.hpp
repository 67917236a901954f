// SQLite persistence of the engine's state. Records are kept as JSON texts by
// kind and id; the engine writes what changed in one transaction per request
// (and per pump for changes made by ticks).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "types.hpp"

struct sqlite3;

namespace engine {

class Store {
 public:
  // "" or ":memory:" keeps everything in memory.
  explicit Store(const std::string& path);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  struct Row {
    int64_t id;
    json data;
  };
  std::vector<Row> load(const std::string& kind);
  std::map<std::string, int64_t> load_counters();

  void begin();
  void commit();
  void rollback();
  void put(const std::string& kind, int64_t id, int64_t account_id, const json& data);
  void remove(const std::string& kind, int64_t id);
  void set_counter(const std::string& name, int64_t value);

 private:
  void exec(const char* sql);
  sqlite3* db_ = nullptr;
};

}  // namespace engine
