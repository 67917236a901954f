/*
 * Keeps trading records in SQLite: it builds the migration steps, loads the tables into records at
 * start and writes groups of change batches in one transaction. Accounts and alerts are rows of
 * JSON text; orders, positions and alert log entries have typed columns, described by column
 * tables that feed the migration, the selects and the inserts. Small side tables hold the fast
 * changing part of alerts and of trailing stops, and a full write of the owner deletes its side
 * row. The migration has to run before loading or writing.
 */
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

// The name is pasted into SQL and can't be bound as a parameter, so only kinds from the list get
// through; others throw.
std::string table_of(std::string_view kind) {
  for (const char* k : kKinds)
    if (kind == k) return std::string("trading_") + k;
  throw engine::DbError("no table for records of kind " + std::string(kind));
}

// The typed rows' columns, in the order they are bound and read, with how an
// older JSON text (`data`) gives each: its member of the same name, that or a
// default, or a text member that may be missing or null.
struct Column {
  // Also the member's name in the JSON text, so renaming a column here changes what the migration
  // reads.
  const char* name;
  // Includes the constraints: a NOT NULL column without from_text makes the migration fail on a
  // record that lacks the member.
  const char* type;
  const char* from_text = nullptr;  // null: the member, null when it is missing
};
// Compared by address, not by content, so a column must use this constant itself and not another
// "text" literal.
constexpr const char* kText = "text";  // from_text: a text member, else ''

// Order is a contract: load_orders reads by position and write() binds 1 to 25 in this sequence.
// The table also defines the migration step that creates trading_order, which a database goes
// through once, so a column added here would not reach tables already converted. An old order
// without placed_type takes its type.
constexpr Column kOrderColumns[] = {
    {"id", "INTEGER PRIMARY KEY"}, {"account_id", "INTEGER NOT NULL"}, {"symbol_id", "INTEGER NOT NULL"},
    {"symbol_code", "TEXT NOT NULL"}, {"digits", "INTEGER NOT NULL", "5"}, {"side", "INTEGER NOT NULL"},
    {"type", "INTEGER NOT NULL"}, {"placed_type", "INTEGER NOT NULL", "json_extract(data, '$.type')"},
    {"qty", "REAL NOT NULL"}, {"limit_price", "REAL"}, {"stop_price", "REAL"}, {"stop_loss", "REAL"},
    {"take_profit", "REAL"}, {"status", "TEXT NOT NULL"}, {"reject_reason", "TEXT NOT NULL", kText},
    {"comment", "TEXT NOT NULL", "''"}, {"client_order_id", "TEXT NOT NULL", kText},
    {"created_ms", "INTEGER NOT NULL"}, {"updated_ms", "INTEGER NOT NULL"}, {"filled_ms", "INTEGER"},
    {"triggered_ms", "INTEGER"}, {"fill_price", "REAL"}, {"position_id", "INTEGER"},
    {"closing", "INTEGER NOT NULL", "0"}, {"version", "INTEGER NOT NULL", "1"},
};

// Holds the 28 columns of the typing step; write() binds them as 1 to 28 and the added ones follow
// as 29 and 30. Later columns belong in the added list, because tables already converted don't run
// this step again.
constexpr Column kPositionColumns[] = {
    {"id", "INTEGER PRIMARY KEY"}, {"account_id", "INTEGER NOT NULL"}, {"symbol_id", "INTEGER NOT NULL"},
    {"symbol_code", "TEXT NOT NULL"}, {"digits", "INTEGER NOT NULL", "5"}, {"side", "INTEGER NOT NULL"},
    {"qty", "REAL NOT NULL"}, {"initial_qty", "REAL NOT NULL"}, {"contract_size", "REAL NOT NULL"},
    {"avg_price", "REAL NOT NULL"}, {"exit_value", "REAL NOT NULL", "0"}, {"mark_price", "REAL NOT NULL", "0"},
    {"unrealized_pnl", "REAL NOT NULL", "0"}, {"realized_pnl", "REAL NOT NULL", "0"},
    {"conversion_rate", "REAL NOT NULL", "1"}, {"stop_loss", "REAL"}, {"take_profit", "REAL"},
    {"ts_enabled", "INTEGER NOT NULL", "0"}, {"ts_price", "REAL"}, {"ts_distance", "REAL"},
    {"ts_distance_pips", "REAL"}, {"best_price", "REAL"}, {"ts_type", "TEXT NOT NULL", kText},
    {"opened_ms", "INTEGER NOT NULL"}, {"closed_ms", "INTEGER"}, {"close_reason", "TEXT NOT NULL", kText},
    {"order_id", "INTEGER NOT NULL", "0"}, {"comment", "TEXT NOT NULL", "''"},
};

// Columns added to positions since they were typed, in the order they were added.
constexpr Column kPositionAdded[] = {{"cum_commission", "REAL NOT NULL DEFAULT 0"}, {"cum_swap", "REAL NOT NULL DEFAULT 0"}};

// Joins one piece per column with commas. `each` may return a pointer into the scratch string,
// which is valid only until the next round clears it, so it is appended at once. It is a plain
// function pointer, so the lambdas passed in can't capture.
template <std::size_t N>
std::string column_list(const Column (&cols)[N], const char* (*each)(const Column&, std::string&)) {
  std::string out, part;
  for (const Column& c : cols) {
    if (!out.empty()) out += ", ";
    part.clear();
    out += each(c, part);
  }
  return out;
}

// The table's JSON texts as typed rows.
template <std::size_t N>
std::string typed_from_text(const std::string& table, const Column (&cols)[N]) {
  // The old table is moved aside so that the typed one can take its name, and is dropped once its
  // rows are copied.
  const std::string text = table + "_text";
  const std::string defs = column_list(cols, [](const Column& c, std::string& s) {
    return (s = std::string(c.name) + " " + c.type).c_str();
  });
  // The three cases by example: qty becomes json_extract(data, '$.qty'), closing becomes
  // COALESCE(json_extract(data, '$.closing'), 0), and reject_reason becomes a CASE that keeps a
  // text member and turns anything else into an empty text.
  const std::string values = column_list(cols, [](const Column& c, std::string& s) {
    const std::string member = std::string("json_extract(data, '$.") + c.name + "')";
    if (!c.from_text) s = member;
    else if (c.from_text == kText) s = std::string("CASE json_type(data, '$.") + c.name + "') WHEN 'text' THEN " + member + " ELSE '' END";
    else s = "COALESCE(" + member + ", " + c.from_text + ")";
    return s.c_str();
  });
  // The INSERT names no columns, so values land by position; that works because definitions and
  // values are built from the same table in the same order.
  return "ALTER TABLE " + table + " RENAME TO " + text + "; CREATE TABLE " + table + " (" + defs + "); INSERT INTO " +
         table + " SELECT " + values + " FROM " + text + "; DROP TABLE " + text;
}

// Returns the static names directly and leaves the scratch string unused.
template <std::size_t N>
std::string names(const Column (&cols)[N]) {
  return column_list(cols, [](const Column& c, std::string&) { return c.name; });
}

// Parameter i belongs to the i-th column, counted from 1. REPLACE puts a whole new row in place of
// one with the same id, so a write must bind each column and not just the changed ones.
template <std::size_t N>
std::string insert_sql(const char* table, const Column (&cols)[N]) {
  std::string marks;
  for (std::size_t i = 0; i < N; ++i) marks += i ? ", ?" : "?";
  return std::string("INSERT OR REPLACE INTO ") + table + " (" + names(cols) + ") VALUES (" + marks + ")";
}

// Places the added columns after the original ones, in the names and in the marks alike: 28 and 2
// columns give 30 marks.
template <std::size_t N, std::size_t M>
std::string insert_sql(const char* table, const Column (&cols)[N], const Column (&added)[M]) {
  std::string marks;
  for (std::size_t i = 0; i < N + M; ++i) marks += i ? ", ?" : "?";
  return std::string("INSERT OR REPLACE INTO ") + table + " (" + names(cols) + ", " + names(added) + ") VALUES (" +
         marks + ")";
}

// SQLite adds one column per ALTER TABLE, hence a statement for each, joined by semicolons. It
// takes a NOT NULL column on an existing table only with a default that isn't null, so entries of
// `added` must carry one.
template <std::size_t M>
std::string add_columns(const char* table, const Column (&added)[M]) {
  std::string out;
  for (const Column& c : added)
    out += std::string(out.empty() ? "" : "; ") + "ALTER TABLE " + table + " ADD COLUMN " + c.name + " " + c.type;
  return out;
}
}  // namespace

// Each element is one migration step and builds on the tables its predecessors leave. Steps are
// not repeatable, since they rename and drop tables, so a change to the layout goes at the end as
// a new step.
std::vector<std::string> Store::schema() {
  // Moves the records out of the shared table into one table per kind.
  std::string split;
  for (const char* k : kKinds)
    split += "CREATE TABLE " + table_of(k) + " (id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL, data TEXT NOT NULL); INSERT INTO " +
             table_of(k) + " SELECT id, account_id, data FROM trading_records WHERE kind = '" + k + "'; ";
  // Comes after the copies of all kinds, since the rows are gone with it.
  split += "DROP TABLE trading_records";
  // In the log step, created_at turns into milliseconds from its seconds plus characters 21 to 23:
  // 1970-01-01T00:00:01.250Z gives 1 * 1000 + 250 = 1250, and an unreadable time gives 0. A null
  // condition marks an entry without details, which load_logs relies on. The counters are copied
  // into a new table because SQLite can't turn an existing one into WITHOUT ROWID.
  return {"CREATE TABLE IF NOT EXISTS trading_records (kind TEXT NOT NULL, id INTEGER NOT NULL, "
          "account_id INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY (kind, id))",
          "CREATE TABLE IF NOT EXISTS trading_counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
          "CREATE TABLE IF NOT EXISTS trading_levels (position_id INTEGER PRIMARY KEY, ts_price REAL, best_price REAL)",
          split,
          // One b-tree rather than a table and its key index.
          "CREATE TABLE trading_counters_new (name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID; "
          "INSERT INTO trading_counters_new SELECT name, value FROM trading_counters; DROP TABLE trading_counters; "
          "ALTER TABLE trading_counters_new RENAME TO trading_counters",
          // Typed log entries: a firing writes two, and as JSON text they were most of a step's write.
          "ALTER TABLE trading_alert_log RENAME TO trading_alert_log_text; "
          "CREATE TABLE trading_alert_log (id INTEGER PRIMARY KEY, alert_id INTEGER NOT NULL, account_id INTEGER NOT NULL, "
          "event_type INTEGER NOT NULL, ts INTEGER NOT NULL, price REAL, symbol TEXT, condition INTEGER, channel INTEGER, "
          "unavailable INTEGER NOT NULL); "
          "INSERT INTO trading_alert_log SELECT id, json_extract(data, '$.alert_id'), account_id, json_extract(data, '$.event_type'), "
          "COALESCE(CAST(strftime('%s', json_extract(data, '$.created_at')) AS INTEGER) * 1000 + "
          "CAST(substr(json_extract(data, '$.created_at'), 21, 3) AS INTEGER), 0), "
          "CASE json_type(data, '$.price_at_event') WHEN 'text' THEN CAST(json_extract(data, '$.price_at_event') AS REAL) END, "
          "CASE json_type(data, '$.details') WHEN 'object' THEN COALESCE(json_extract(data, '$.details.symbol'), '') END, "
          "CASE json_type(data, '$.details') WHEN 'object' THEN CASE json_extract(data, '$.details.condition') "
          "WHEN 'cross_up' THEN 1 WHEN 'cross_down' THEN 2 ELSE 0 END END, "
          "CASE json_extract(data, '$.details.channel') WHEN 'app' THEN 0 WHEN 'push' THEN 1 WHEN 'email' THEN 2 END, "
          "json_type(data, '$.details.reason') IS NOT NULL FROM trading_alert_log_text; "
          "DROP TABLE trading_alert_log_text; "
          "CREATE TABLE trading_alert_state (id INTEGER PRIMARY KEY, status INTEGER NOT NULL, trigger_count INTEGER NOT NULL, "
          "last_triggered_ms INTEGER, updated_ms INTEGER NOT NULL)",
          // Typed orders and positions: their texts took a page or more per commit.
          typed_from_text("trading_order", kOrderColumns) + "; " + typed_from_text("trading_position", kPositionColumns),
          add_columns("trading_position", kPositionAdded)};
}

// A row here is newer than the alert's JSON text: write() deletes it whenever it stores the full
// alert, so what is found has to be laid over the loaded alert.
std::vector<Store::AlertState> DbStore::load_alert_states() {
  std::vector<AlertState> out;
  for (auto& r : db_.query("SELECT id, status, trigger_count, last_triggered_ms, updated_ms FROM trading_alert_state")) {
    AlertState a{r.i(0), static_cast<int>(r.i(1)), static_cast<int>(r.i(2)), std::nullopt, r.i(4)};
    if (!r.null(3)) a.last_triggered_ms = r.i(3);
    out.push_back(a);
  }
  return out;
}

std::vector<AlertLog> DbStore::load_logs() {
  std::vector<AlertLog> out;
  for (auto& r : db_.query("SELECT id, alert_id, account_id, event_type, ts, price, symbol, condition, channel, unavailable "
                           "FROM trading_alert_log ORDER BY id")) {
    AlertLog l;
    l.id = r.i(0);
    l.alert_id = r.i(1);
    l.account_id = r.i(2);
    l.event_type = static_cast<int>(r.i(3));
    l.ts = r.i(4);
    if (!r.null(5)) l.price = r.d(5);
    // The condition column doubles as the sign of details: write() stores null there for an entry
    // without them.
    l.has_details = !r.null(7);
    l.symbol = r.s(6);
    l.condition = static_cast<int>(r.i(7));
    // A null channel is -1 in memory, and write() turns negative channels back into null.
    l.channel = r.null(8) ? -1 : static_cast<int>(r.i(8));
    l.channel_unavailable = r.i(9) != 0;
    out.push_back(std::move(l));
  }
  return out;
}

std::vector<Order> DbStore::load_orders() {
  std::vector<Order> out;
  for (auto& r : db_.query("SELECT " + names(kOrderColumns) + " FROM trading_order ORDER BY id")) {
    Order o;
    // Runs through the columns in the order of kOrderColumns. Each read moves it by one, so a line
    // left out or swapped shifts the fields after it.
    int c = 0;
    // Keeps null apart from 0, so an order without a limit price doesn't come back with a price of
    // 0.
    auto opt_d = [&](int i) { return r.null(i) ? std::nullopt : std::optional<double>(r.d(i)); };
    auto opt_i = [&](int i) { return r.null(i) ? std::nullopt : std::optional<int64_t>(r.i(i)); };
    o.id = r.i(c++);
    o.account_id = r.i(c++);
    o.symbol_id = r.i(c++);
    o.symbol_code = r.s(c++);
    o.digits = static_cast<int>(r.i(c++));
    o.side = static_cast<int>(r.i(c++));
    o.type = static_cast<int>(r.i(c++));
    o.placed_type = static_cast<int>(r.i(c++));
    o.qty = r.d(c++);
    o.limit_price = opt_d(c++);
    o.stop_price = opt_d(c++);
    o.stop_loss = opt_d(c++);
    o.take_profit = opt_d(c++);
    o.status = r.s(c++);
    o.reject_reason = r.s(c++);
    o.comment = r.s(c++);
    o.client_order_id = r.s(c++);
    o.created_ms = r.i(c++);
    o.updated_ms = r.i(c++);
    o.filled_ms = opt_i(c++);
    o.triggered_ms = opt_i(c++);
    o.fill_price = opt_d(c++);
    o.position_id = opt_i(c++);
    o.closing = r.i(c++) != 0;
    o.version = static_cast<int>(r.i(c++));
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<Position> DbStore::load_positions() {
  std::vector<Position> out;
  // The select lists the added columns last, so commission and swap are read at the end.
  for (auto& r : db_.query("SELECT " + names(kPositionColumns) + ", " + names(kPositionAdded) +
                           " FROM trading_position ORDER BY id")) {
    Position p;
    int c = 0;
    auto opt_d = [&](int i) { return r.null(i) ? std::nullopt : std::optional<double>(r.d(i)); };
    p.id = r.i(c++);
    p.account_id = r.i(c++);
    p.symbol_id = r.i(c++);
    p.symbol_code = r.s(c++);
    p.digits = static_cast<int>(r.i(c++));
    p.side = static_cast<int>(r.i(c++));
    p.qty = r.d(c++);
    p.initial_qty = r.d(c++);
    p.contract_size = r.d(c++);
    p.avg_price = r.d(c++);
    p.exit_value = r.d(c++);
    p.mark_price = r.d(c++);
    p.unrealized = r.d(c++);
    p.realized = r.d(c++);
    p.conversion_rate = r.d(c++);
    p.stop_loss = opt_d(c++);
    p.take_profit = opt_d(c++);
    p.ts_enabled = r.i(c++) != 0;
    p.ts_price = opt_d(c++);
    p.ts_distance = opt_d(c++);
    p.ts_distance_pips = opt_d(c++);
    p.best_price = opt_d(c++);
    p.ts_type = r.s(c++);
    p.opened_ms = r.i(c++);
    // The counter moves on a line of its own, because the column has to be passed whether or not
    // it is null.
    if (!r.null(c)) p.closed_ms = r.i(c);
    ++c;
    p.close_reason = r.s(c++);
    p.order_id = r.i(c++);
    p.comment = r.s(c++);
    p.commission = r.d(c++);
    p.swap = r.d(c++);
    out.push_back(std::move(p));
  }
  return out;
}

// Works for the kinds that still have a data column, account and alert; the typed tables have
// loaders of their own. A text that isn't valid JSON throws and ends the load.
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

// Trailing stop levels saved without their position. Storing the full position deletes its row
// here, so a level that is found is newer than the one in trading_position.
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
// The standard library has no hash for pairs. The views in the keys point at text owned elsewhere,
// which must outlive the set.
struct KeyHash {
  size_t operator()(const std::pair<std::string_view, int64_t>& k) const {
    return std::hash<std::string_view>()(k.first) * 31 + std::hash<int64_t>()(k.second);
  }
};
}  // namespace

// One set of statements for the life of the store, reused by each write, so the SQL isn't
// assembled again for every record.
struct DbStore::Statements {
  using St = engine::Db::Statement;
  explicit Statements(engine::Db& db)
      : account_put(db, "INSERT OR REPLACE INTO trading_account (id, account_id, data) VALUES (?, ?, ?)"),
        alert_put(db, "INSERT OR REPLACE INTO trading_alert (id, account_id, data) VALUES (?, ?, ?)"),
        level_put(db, "INSERT OR REPLACE INTO trading_levels (position_id, ts_price, best_price) VALUES (?, ?, ?)"),
        level_drop(db, "DELETE FROM trading_levels WHERE position_id = ?"),
        state_put(db, "INSERT OR REPLACE INTO trading_alert_state (id, status, trigger_count, last_triggered_ms, updated_ms) "
                      "VALUES (?, ?, ?, ?, ?)"),
        state_drop(db, "DELETE FROM trading_alert_state WHERE id = ?"),
        log_put(db, "INSERT OR REPLACE INTO trading_alert_log (id, alert_id, account_id, event_type, ts, price, symbol, "
                    "condition, channel, unavailable) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        counter_put(db, "INSERT OR REPLACE INTO trading_counters (name, value) VALUES (?, ?)"),
        order_put(db, insert_sql("trading_order", kOrderColumns)),
        position_put(db, insert_sql("trading_position", kPositionColumns, kPositionAdded)),
        balance(db, "UPDATE accounts SET balance = ? WHERE id = ?") {
    // Filled in the order of kKinds, because drop_of uses the same index for both.
    for (const char* k : kKinds) drop.push_back(std::make_unique<St>(db, "DELETE FROM " + table_of(k) + " WHERE id = ?"));
  }
  // Only accounts and alerts are written as text. A put of another kind throws, from within the
  // transaction of write().
  St& put(std::string_view kind) {
    if (kind == "account") return account_put;
    if (kind == "alert") return alert_put;
    throw engine::DbError("no text rows for records of kind " + std::string(kind));
  }
  St& drop_of(std::string_view kind) {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
      if (kind == kKinds[i]) return *drop[i];
    throw engine::DbError("no table for records of kind " + std::string(kind));
  }
  St account_put, alert_put, level_put, level_drop, state_put, state_drop, log_put, counter_put, order_put, position_put,
      balance;
  std::vector<std::unique_ptr<St>> drop;  // by kind, as kKinds
};

DbStore::DbStore(engine::Db& db, bool mirror_balances)
    : db_(db), mirror_balances_(mirror_balances), st_(std::make_unique<Statements>(db)) {}

// Defined here because Statements is complete only in this file, and the owning pointer needs the
// full type to delete it.
DbStore::~DbStore() = default;

void DbStore::write(const std::vector<const Batch*>& group) {
  // Later batches first: a record several of them changed is written once,
  // as the last one left it.
  std::unordered_set<std::pair<std::string_view, int64_t>, KeyHash> done;
  std::unordered_set<int64_t> orders_done, positions_done, levels_done, states_done, logs_dropped;
  std::set<std::string_view> counters_done;
  Statements& st = *st_;
  // The whole group shares one transaction, so its batches are stored together or not at all.
  db_.transaction([&] {
    for (auto b = group.rbegin(); b != group.rend(); ++b) {
      // Removes go before the puts of the same batch and mark the key, so a text record both put
      // and removed in one batch ends up removed. A put in a later batch has been handled by then
      // and wins.
      for (auto r = (*b)->removes.rbegin(); r != (*b)->removes.rend(); ++r) {
        if (r->first == "alert_log") {  // many, and never written again
          if (logs_dropped.insert(r->second).second) st.drop_of(r->first).integer(1, r->second).run();
          continue;
        }
        if (!done.insert({r->first, r->second}).second) continue;
        st.drop_of(r->first).integer(1, r->second).run();
        // The state row goes with its alert, unless a later batch has already settled that state.
        if (r->first == "alert" && states_done.insert(r->second).second) st.state_drop.integer(1, r->second).run();
      }
      for (auto p = (*b)->puts.rbegin(); p != (*b)->puts.rend(); ++p) {
        if (!done.insert({p->kind, p->id}).second) continue;
        std::string dumped;
        // Uses the text when the batch carries it and serializes the data otherwise. `dumped` is
        // declared outside the condition because the view points into it until run().
        std::string_view text = p->text;
        if (text.empty()) text = dumped = p->data.dump();
        st.put(p->kind).integer(1, p->id).integer(2, p->account_id).text(3, text).run();
        // The new text replaces any saved state. If a later batch has stored a state for this
        // alert, its id is already marked and that row survives.
        if (p->kind == "alert" && states_done.insert(p->id).second) st.state_drop.integer(1, p->id).run();
        // The balance comes from the data even when ready text was stored above, so data must be
        // an object here; without a balance member 0 is written.
        if (mirror_balances_ && p->kind == "account")
          st.balance.real(1, p->data.value("balance", 0.0)).integer(2, p->id).run();
      }
      // Backwards within the batch too, so of two entries for order 12 only the last is written.
      for (auto o = (*b)->orders.rbegin(); o != (*b)->orders.rend(); ++o) {
        if (!orders_done.insert(o->id).second) continue;
        Statements::St& s = st.order_put;
        // The numbers follow kOrderColumns from 1, while load_orders counts the same columns from
        // 0.
        s.integer(1, o->id).integer(2, o->account_id).integer(3, o->symbol_id).text(4, o->symbol_code);
        s.integer(5, o->digits).integer(6, o->side).integer(7, o->type).integer(8, o->placed_type).real(9, o->qty);
        s.real(10, o->limit_price).real(11, o->stop_price).real(12, o->stop_loss).real(13, o->take_profit);
        s.text(14, o->status).text(15, o->reject_reason).text(16, o->comment).text(17, o->client_order_id);
        s.integer(18, o->created_ms).integer(19, o->updated_ms).integer(20, o->filled_ms).integer(21, o->triggered_ms);
        s.real(22, o->fill_price).integer(23, o->position_id).integer(24, o->closing).integer(25, o->version).run();
      }
      for (auto p = (*b)->positions.rbegin(); p != (*b)->positions.rend(); ++p) {
        if (!positions_done.insert(p->id).second) continue;
        Statements::St& s = st.position_put;
        // Numbers follow kPositionColumns, then kPositionAdded from 29 on. A change to either
        // table has to be made here and in load_positions as well.
        s.integer(1, p->id).integer(2, p->account_id).integer(3, p->symbol_id).text(4, p->symbol_code);
        s.integer(5, p->digits).integer(6, p->side).real(7, p->qty).real(8, p->initial_qty).real(9, p->contract_size);
        s.real(10, p->avg_price).real(11, p->exit_value).real(12, p->mark_price).real(13, p->unrealized);
        s.real(14, p->realized).real(15, p->conversion_rate).real(16, p->stop_loss).real(17, p->take_profit);
        s.integer(18, p->ts_enabled).real(19, p->ts_price).real(20, p->ts_distance).real(21, p->ts_distance_pips);
        s.real(22, p->best_price).text(23, p->ts_type).integer(24, p->opened_ms).integer(25, p->closed_ms);
        s.text(26, p->close_reason).integer(27, p->order_id).text(28, p->comment).real(29, p->commission);
        s.real(30, p->swap).run();
        if (levels_done.insert(p->id).second) st.level_drop.integer(1, p->id).run();  // the row has the level
      }
      for (auto l = (*b)->levels.rbegin(); l != (*b)->levels.rend(); ++l) {
        // Skips a level when the full position was written by this batch or a later one, or when a
        // later level is already stored. Otherwise an old stop would be laid over the newer row at
        // the next load.
        if (!levels_done.insert(l->position_id).second) continue;
        st.level_put.integer(1, l->position_id).real(2, l->ts_price).real(3, l->best_price).run();
      }
      for (auto a = (*b)->alert_states.rbegin(); a != (*b)->alert_states.rend(); ++a) {
        // Passes over states already settled by a full alert, a remove or a later state.
        if (!states_done.insert(a->id).second) continue;
        st.state_put.integer(1, a->id).integer(2, a->status).integer(3, a->trigger_count).integer(4, a->last_triggered_ms)
            .integer(5, a->updated_ms).run();
      }
      // Runs forward and without a set of written ids, so an id that occurred twice would be
      // written twice.
      for (const AlertLog& l : (*b)->logs) {
        // A later batch may have removed this entry before it was ever stored: its DELETE found
        // nothing, and inserting now would bring the entry back. With log 40 written in batch 1
        // and removed in batch 2, batch 2 is handled first and 40 is skipped here.
        if (!logs_dropped.empty() && logs_dropped.count(l.id)) continue;
        st.log_put.integer(1, l.id).integer(2, l.alert_id).integer(3, l.account_id).integer(4, l.event_type).integer(5, l.ts)
            .real(6, l.price);
        // Nulls are bound explicitly because SQLite keeps a statement's bindings across a reset,
        // and the previous entry's symbol and condition could otherwise be stored again.
        if (l.has_details) st.log_put.text(7, l.symbol).integer(8, l.condition);
        else st.log_put.null(7).null(8);
        if (l.channel >= 0) st.log_put.integer(9, l.channel);
        else st.log_put.null(9);
        st.log_put.integer(10, l.channel_unavailable).run();
      }
      for (const auto& [name, value] : (*b)->counters) {
        // The latest batch that names a counter sets it; older values are skipped, not added up.
        if (!counters_done.insert(name).second) continue;
        st.counter_put.text(1, name).integer(2, value).run();
      }
    }
  });
}

// An empty path opens a database in memory, which is gone when the store is. The store works on
// the database owned here, and the migration is done before the constructor returns.
SqliteStore::SqliteStore(const std::string& path)
    : db_(std::make_unique<engine::Db>(path.empty() ? ":memory:" : path)), store_(*db_) {
  db_->migrate("trading", schema());
}

}  // namespace ts::trading
