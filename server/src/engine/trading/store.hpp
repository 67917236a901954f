// Persistence of the engine's state, a table per kind keyed by id; the engine
// hands over what changed as one batch per request, tick or pump, and batches
// are written a group per transaction (group_commit.hpp). Orders, positions
// and the alert log have typed rows, a fraction of their JSON texts, so a
// commit writes few pages; accounts and alerts are kept as JSON texts. What
// moves often has narrow rows of its own: a trailing stop's level, so a move
// does not rewrite the position, and an alert's firing state, so a firing
// does not rewrite the alert.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/alerts/alert.hpp"
#include "engine/db.hpp"
#include "engine/trading/records.hpp"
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
    std::string text;  // the record as JSON text, when it was written so already (data is then unused)
  };
  struct Level {
    int64_t position_id;
    std::optional<double> ts_price, best_price;
  };
  // What a firing or an expiry changes in an alert.
  struct AlertState {
    int64_t id;
    int status, trigger_count;
    std::optional<int64_t> last_triggered_ms;
    int64_t updated_ms;
  };
  struct Batch {
    std::vector<Put> puts;  // accounts and alerts
    std::vector<Order> orders;
    std::vector<Position> positions;
    std::vector<std::pair<std::string, int64_t>> removes;
    std::vector<Level> levels;
    std::vector<AlertState> alert_states;
    std::vector<AlertLog> logs;  // new entries (dropped ones are removes of kind "alert_log")
    std::map<std::string, int64_t> counters;
    bool empty() const {
      return puts.empty() && orders.empty() && positions.empty() && removes.empty() && levels.empty() &&
             alert_states.empty() && logs.empty() && counters.empty();
    }
  };
  // Accounts and alerts.
  virtual std::vector<Row> load(const std::string& kind) = 0;
  virtual std::vector<Order> load_orders() = 0;
  virtual std::vector<Position> load_positions() = 0;
  virtual std::map<std::string, int64_t> load_counters() = 0;
  // Levels newer than their positions' rows.
  virtual std::vector<Level> load_levels() = 0;
  // Alert states newer than their alerts' rows.
  virtual std::vector<AlertState> load_alert_states() = 0;
  virtual std::vector<AlertLog> load_logs() = 0;
  // The batches in one transaction, later ones over earlier ones.
  virtual void write(const std::vector<const Batch*>& group) = 0;
  void write(const Batch& b) { write(std::vector<const Batch*>{&b}); }

  // Statements that create the tables (a migration of the database they live in).
  static std::vector<std::string> schema();
};

// The records in a database shared with others (the server's); its owner
// creates the tables.
class DbStore : public Store {
 public:
  // `mirror_balances`: the database's accounts table takes each account's
  // balance in the same transaction as the trades that changed it.
  explicit DbStore(engine::Db& db, bool mirror_balances = false);
  ~DbStore() override;
  std::vector<Row> load(const std::string& kind) override;
  std::vector<Order> load_orders() override;
  std::vector<Position> load_positions() override;
  std::map<std::string, int64_t> load_counters() override;
  std::vector<Level> load_levels() override;
  std::vector<AlertState> load_alert_states() override;
  std::vector<AlertLog> load_logs() override;
  using Store::write;
  void write(const std::vector<const Batch*>& group) override;

 private:
  struct Statements;
  engine::Db& db_;
  bool mirror_balances_;
  std::unique_ptr<Statements> st_;  // the writes', kept
};

// A store with a database of its own; "" or ":memory:" keeps it in memory.
class SqliteStore final : public Store {
 public:
  explicit SqliteStore(const std::string& path);

  std::vector<Row> load(const std::string& kind) override { return store_.load(kind); }
  std::vector<Order> load_orders() override { return store_.load_orders(); }
  std::vector<Position> load_positions() override { return store_.load_positions(); }
  std::map<std::string, int64_t> load_counters() override { return store_.load_counters(); }
  std::vector<Level> load_levels() override { return store_.load_levels(); }
  std::vector<AlertState> load_alert_states() override { return store_.load_alert_states(); }
  std::vector<AlertLog> load_logs() override { return store_.load_logs(); }
  using Store::write;
  void write(const std::vector<const Batch*>& group) override { store_.write(group); }

 private:
  std::unique_ptr<engine::Db> db_;
  DbStore store_;
};

}  // namespace ts::trading
