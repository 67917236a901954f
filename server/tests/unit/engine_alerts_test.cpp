/*
 * Drives price alerts through the trading engine, from the bare crossing rule to firing, logging,
 * saving and reloading. Ticks move the mid price, the engine compares it with the mid before, and
 * what it tells the trader lands in a recording sink under the topics "alert:" and "notification:"
 * plus the account. Where a store is involved, a firing is written with the next step, so those
 * tests call drain() before they look, and a second engine on the same store plays the restart.
 * The last test runs random edits and prices against a simple model that scans its alerts one by
 * one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <set>

#include "engine/alerts/alert.hpp"
#include "engine/db.hpp"
#include "engine_fixture.hpp"

using namespace enginetest;

// Each row judges the move from prev to now against the level 1.1000. An upward cross needs prev
// strictly below the level and now on it or above: 1.0999 to 1.1000 fires, 1.1000 to 1.1001 does
// not. kCross takes either direction.
TEST(AlertCrossing, DirectionRules) {
  struct Case {
    int condition;
    double prev, now;
    bool fires;
  } cases[] = {
      {ts::trading::kCrossUp, 1.0999, 1.1000, true},    // reaching the level counts
      {ts::trading::kCrossUp, 1.0999, 1.1001, true},
      {ts::trading::kCrossUp, 1.1000, 1.1001, false},   // started on the level: no cross
      {ts::trading::kCrossUp, 1.1001, 1.0999, false},
      {ts::trading::kCrossDown, 1.1001, 1.0999, true},
      {ts::trading::kCrossDown, 1.0999, 1.1001, false},
      {ts::trading::kCross, 1.0999, 1.1001, true},
      {ts::trading::kCross, 1.1001, 1.0999, true},
      {ts::trading::kCross, 1.0990, 1.0995, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ts::trading::alert_crossed(c.condition, c.prev, c.now, 1.1000), c.fires)
        << c.condition << " " << c.prev << " -> " << c.now;
}

namespace {

// Unless a test says otherwise, an alert belongs to account 7, fires once, and waits for EURUSD to
// rise to 1.101.
struct Alerts : ::testing::Test, EngineTest {
  ts::trading::json create(ts::trading::json extra) {
    ts::trading::json body = {{"symbol_id", 1}, {"condition", 1}, {"target_price", "1.10100"}, {"trigger_mode", 0},
                         {"notify_app", true}, {"notify_push", false}, {"notify_email", false}, {"message", "EURUSD up"}};
    // Members of extra replace those of the base body, nulls included, so a test can also send a
    // null where a value is required.
    for (auto& [k, v] : extra.items()) body[k] = v;
    return eng.create_alert(7, body);
  }
  // Bid and ask lie evenly around m, so m is the mid as long as the account has no spread of its
  // own. For 1.10050 they are 1.10045 and 1.10055.
  void mid(double m) { eng.on_tick(tick("EURUSD", m - 0.00005, m + 0.00005)); }
};

}  // namespace

TEST_F(Alerts, OnceFiresOneTimeEveryCrossRearms) {
  auto once = create({});
  auto every = create({{"trigger_mode", 1}});
  sink.clear();
  // Traced against 1.101: 1.10050 is below, 1.10120 fires both alerts, 1.10080 only brings the
  // price back under, and 1.10110 fires the repeating one again, the other having stopped.
  for (double m : {1.10050, 1.10120, 1.10080, 1.10110}) mid(m);  // up, down, up again
  auto a = eng.get_alert(7, once["id"]);
  EXPECT_EQ(a["status"], ts::trading::kTriggered);
  EXPECT_EQ(a["trigger_count"], 1);
  auto b = eng.get_alert(7, every["id"]);
  EXPECT_EQ(b["status"], ts::trading::kActive);
  EXPECT_EQ(b["trigger_count"], 2);
  EXPECT_FALSE(b["last_triggered_at"].is_null());

  int triggered = 0, notes = 0;
  for (auto& p : sink.pushes) {
    if (p.topic == "alert:7" && p.data["event_type"] == "alert.triggered") ++triggered;
    if (p.topic == "notification:7") {
      ++notes;
      EXPECT_EQ(p.data["body"], "EURUSD up");
    }
  }
  // One firing of the first alert and two of the second. Only notify_app is on, so each firing
  // brings exactly one notification.
  EXPECT_EQ(triggered, 3);
  EXPECT_EQ(notes, 3);

  // Reactivating re-arms from the current price: no fire without a fresh cross.
  eng.update_alert(7, once["id"], {{"status", 0}});
  // The last price was 1.10110, already above the level, so going on to 1.10130 crosses nothing.
  mid(1.10130);
  EXPECT_EQ(eng.get_alert(7, once["id"])["status"], ts::trading::kActive);
  // Only now does the price go under the level; reaching 1.101 again is the fresh cross. The count
  // goes from 1 to 2, so reactivating does not start it anew.
  mid(1.10090);
  mid(1.10100);
  EXPECT_EQ(eng.get_alert(7, once["id"])["trigger_count"], 2);
}

TEST_F(Alerts, AFiringTellsOfTheAlertAsItIsStored) {
  // The quotes in the name must come through both pushes intact, and the empty message makes the
  // engine word the notification itself.
  auto a = create({{"name", "Euro \"up\""}, {"message", ""}});
  mid(1.10050);
  // Clearing here drops the push of the creation, so that exactly one alert push and one
  // notification are left to compare.
  sink.clear();
  mid(1.10120);
  auto alert = sink.on("alert:7"), note = sink.on("notification:7");
  ASSERT_EQ(alert.size(), 1u);
  ASSERT_EQ(note.size(), 1u);
  // The push is the stored record and the event's own members, nothing else.
  json want = eng.get_alert(7, a["id"]);
  want["event_type"] = "alert.triggered";
  want["alert_id"] = a["id"];
  // Prices go out as text without trailing zeros: the mid 1.10120 becomes "1.1012".
  want["triggered_price"] = "1.1012";
  EXPECT_EQ(alert[0].data, want);
  // The name serves as the title. With no message to use, the body is built from the symbol, the
  // direction of the cross and the target.
  EXPECT_EQ(note[0].data, (json{{"title", "Euro \"up\""},
                                {"body", "EURUSD cruza arriba de 1.101"},
                                {"data", {{"kind", "price_alert"}, {"alert_id", a["id"]}, {"symbol_code", "EURUSD"}, {"price", "1.1012"}}}}));
}

TEST_F(Alerts, TheLogKeepsWhatItsRoutesCanReturn) {
  namespace tr = ts::trading;
  const auto kept = tr::AlertBook::kLogKept;
  tr::SqliteStore store("");
  // Held by pointer so that the engine can be destroyed before another one is started on the same
  // store.
  auto e = std::make_unique<tr::Engine>(market, sink, clock, &store);
  e->on_tick(tick("EURUSD", 1.10045, 1.10055));
  auto a = e->create_alert(7, {{"symbol_id", 1}, {"condition", tr::kCrossUp}, {"target_price", "1.101"},
                               {"trigger_mode", tr::kEveryCross}, {"notify_push", true}});
  const int64_t id = a["id"];
  // Each round goes under 1.101 and then over it, so it fires once. Three rounds more than the log
  // keeps push the first three firings out.
  for (int i = 0; i < kept + 3; ++i) {
    e->on_tick(tick("EURUSD", 1.10045, 1.10055));
    e->on_tick(tick("EURUSD", 1.10115, 1.10125));  // one firing: triggered, sent, failed
  }
  // Without an alert id the log of the whole account is read.
  auto logs = [&](tr::Engine& x, std::optional<int64_t> alert, ts::Query q) { return x.alert_logs(7, alert, q); };
  // The limit asked for is far too high on purpose: the answer is cut to kLogKept entries.
  const json newest = logs(*e, id, {{"limit", "100000"}});
  ASSERT_EQ(newest.size(), static_cast<size_t>(kept));  // no route returns more
  EXPECT_EQ(newest[0]["event_type"], tr::kLogNotificationFailed);
  // Each kind keeps its newest entries, so a filtered read finds the old creation.
  EXPECT_EQ(logs(*e, id, {{"event_type", "2"}}).size(), 1u);
  EXPECT_EQ(logs(*e, id, {{"event_type", "0"}}).size(), static_cast<size_t>(kept));
  // Ids: 1 the creation, then three per firing; the first three firings are gone.
  EXPECT_EQ(logs(*e, id, {{"event_type", "0"}}).back()["id"], 2 + 3 * 3);
  // The page holds kept entries with consecutive ids, ending at the last one given. If kept were
  // 10, ids would run to 1 + 3 * 13 = 40 and the page from 40 down to 31.
  EXPECT_EQ(newest.back()["id"], 1 + 3 * (kept + 3) - (kept - 1));
  EXPECT_EQ(logs(*e, std::nullopt, {{"event_type", "5"}}).size(), static_cast<size_t>(kept));
  // The store lets go of the same entries, and a restart reads what was read before.
  e->drain();  // a tick's firings are saved with the next step's batch
  // Three kinds of entry at their full allowance, plus the single creation, which no later entry
  // of its kind has displaced.
  EXPECT_EQ(store.load_logs().size(), static_cast<size_t>(3 * kept + 1));
  e.reset();
  tr::Engine again(market, sink, clock, &store);
  EXPECT_EQ(logs(again, id, {{"limit", "500"}}), newest);
  EXPECT_EQ(logs(again, id, {{"event_type", "2"}}).size(), 1u);
}

// A tick's firing is told once the step's write saved it; a write that fails
// tells nothing and leaves the alert as it is saved.
TEST_F(Alerts, AFiringIsToldOnceItIsSaved) {
  namespace tr = ts::trading;
  // The test keeps the database in its own hands, so it can turn writes off under the running
  // engine. The schema must be in place before the store is used.
  ts::engine::Db db(":memory:");
  db.migrate("trading", tr::Store::schema());
  tr::DbStore store(db);
  tr::Engine e(market, sink, clock, &store);
  e.on_tick(tick("EURUSD", 1.10045, 1.10055));
  const int64_t id = e.create_alert(7, {{"symbol_id", 1}, {"condition", tr::kCrossUp}, {"target_price", "1.101"},
                                        {"trigger_mode", tr::kEveryCross}})["id"];
  // A throwaway engine loads the alert from the store, so this counts what was written and not
  // what e holds in memory. Its own sink keeps its pushes out of the ones being checked.
  auto saved_count = [&] {  // as a restart finds it
    RecordingSink quiet;
    return tr::Engine(market, quiet, clock, &store).get_alert(7, id)["trigger_count"].get<int>();
  };
  // The first tick goes under the level whatever the price was before, so each call makes exactly
  // one upward cross.
  auto fire = [&] {
    e.on_tick(tick("EURUSD", 1.10045, 1.10055));
    e.on_tick(tick("EURUSD", 1.10115, 1.10125));
  };
  sink.clear();
  fire();
  // The tick alone neither tells nor saves. Both happen with the step that pump() and drain()
  // complete.
  EXPECT_TRUE(sink.on("alert:7").empty());
  EXPECT_EQ(saved_count(), 0);
  e.pump();
  e.drain();
  EXPECT_EQ(sink.on("alert:7").size(), 1u);
  EXPECT_EQ(saved_count(), 1);

  db.exec("PRAGMA query_only = 1");  // as on a full disk
  sink.clear();
  fire();
  e.pump();
  e.drain();
  EXPECT_TRUE(sink.on("alert:7").empty());
  // In memory the firing had already been counted; the failed write takes the count back to the
  // saved 1.
  EXPECT_EQ(e.get_alert(7, id)["trigger_count"], 1);

  db.exec("PRAGMA query_only = 0");
  fire();
  e.pump();
  e.drain();
  // One push, not two: the firing whose save failed is not told later. The count likewise goes
  // from 1 to 2 and skips nothing.
  EXPECT_EQ(sink.on("alert:7").size(), 1u);
  EXPECT_EQ(saved_count(), 2);
  EXPECT_EQ(e.get_alert(7, id)["trigger_count"], 2);
}

// Firings and expiries save only what they change; a restart puts that over
// the alert as it was last saved whole, whichever of the two came later.
TEST_F(Alerts, ARestartFindsEachAlertAsItsLastChangeLeftIt) {
  namespace tr = ts::trading;
  tr::SqliteStore store("");
  auto e = std::make_unique<tr::Engine>(market, sink, clock, &store);
  // Pumps after each price so that each firing is saved in a step of its own. It works on e, so it
  // must not be called once e is reset.
  auto mid_at = [&](double m) {
    e->on_tick(tick("EURUSD", m - 0.00005, m + 0.00005));
    e->pump();
  };
  mid_at(1.10050);
  auto make = [&](json extra) {
    json body = {{"symbol_id", 1}, {"condition", tr::kCrossUp}, {"target_price", "1.101"}, {"notify_push", true}};
    for (auto& [k, v] : extra.items()) body[k] = v;
    return e->create_alert(7, body)["id"].get<int64_t>();
  };
  // Six alerts, each ending on another kind of change: fired once and stopped, fired repeatedly,
  // edited after firing, fired after an edit, deleted, and expired.
  const int64_t once = make({});
  const int64_t every = make({{"trigger_mode", tr::kEveryCross}});
  const int64_t edited = make({{"trigger_mode", tr::kEveryCross}});
  const int64_t refired = make({{"trigger_mode", tr::kEveryCross}});
  const int64_t gone = make({{"trigger_mode", tr::kEveryCross}});
  make({{"expires_at", ts::iso_ms(clock.now + 1000)}});
  // 1.10120 fires, 1.10050 goes back under, 1.10120 fires again. The first alert stops after one.
  for (double m : {1.10120, 1.10050, 1.10120}) mid_at(m);  // two firings
  e->drain();  // saved before the edits
  clock.now += 100;  // the edits' times are not the firings'
  // 1.2 is out of reach of the prices below, so the edit stays this alert's last change, with its
  // two firings behind it.
  e->update_alert(7, edited, {{"name", "edited after its firings"}, {"target_price", "1.2"}});
  // This one is moved only to 1.1015, which 1.10160 still crosses, so a firing comes after the
  // whole save and must win on reload.
  e->update_alert(7, refired, {{"target_price", "1.1015"}});
  e->delete_alert(7, gone);
  for (double m : {1.10050, 1.10160}) mid_at(m);  // a third firing of the moved one
  // Together with the 100 ms above this is 1600 ms, past the 1000 ms the last alert was given. No
  // tick follows: the pump expires it.
  clock.now += 1500;
  e->pump();
  e->drain();
  const json alerts = e->list_alerts(7, {}), logs = e->alert_logs(7, std::nullopt, {{"limit", "500"}});
  // These make sure the firings really took place. Otherwise the comparison after the restart
  // could pass on alerts that never changed.
  ASSERT_EQ(e->get_alert(7, once)["status"], tr::kTriggered);
  ASSERT_EQ(e->get_alert(7, every)["trigger_count"], 3);
  ASSERT_EQ(e->get_alert(7, refired)["trigger_count"], 3);
  e.reset();
  tr::Engine again(market, sink, clock, &store);
  EXPECT_EQ(again.list_alerts(7, {}), alerts);
  EXPECT_EQ(again.alert_logs(7, std::nullopt, {{"limit", "500"}}), logs);
}

TEST_F(Alerts, CrossesAreJudgedOnTheAccountsEffectiveMid) {
  market.spreads[{7, "EURUSD"}] = {2, 0};  // two points, all on the ask: the mid moves up by one
  // At a raw mid of 1.10050 the target 1.10060 is not reached, so the firing there can only come
  // from the account's own spread.
  auto a = create({{"target_price", "1.10060"}});
  mid(1.10040);  // effective mid 1.10050
  EXPECT_EQ(eng.get_alert(7, a["id"])["trigger_count"], 0);
  mid(1.10050);  // effective mid 1.10060
  EXPECT_EQ(eng.get_alert(7, a["id"])["trigger_count"], 1);
}

TEST_F(Alerts, PartialUpdatesLogsExpiryAndDeletion) {
  auto a = create({{"notify_email", true}, {"expires_at", ts::iso_ms(clock.now + 60000)}});
  sink.clear();
  auto u = eng.update_alert(7, a["id"], {{"target_price", "1.10200"}});  // a chart drag sends one field
  EXPECT_EQ(u["target_price"], "1.102");
  EXPECT_EQ(u["message"], "EURUSD up");
  EXPECT_EQ(u["notify_email"], true);
  // An edit pushes the changed alert and nothing on the notification topic.
  ASSERT_EQ(sink.pushes.size(), 1u);
  EXPECT_EQ(sink.pushes[0].data["event_type"], "alert.updated");

  // 1.10150 would have crossed the old target 1.101 but lies under the new 1.102; 1.10210 then
  // crosses it.
  mid(1.10150);
  mid(1.10210);
  std::vector<int> events;
  for (auto& l : eng.alert_logs(7, a["id"].get<int64_t>(), {})) events.push_back(l["event_type"]);
  // Newest first: the mail channel does not exist here and says so.
  EXPECT_EQ(events, (std::vector<int>{ts::trading::kLogNotificationFailed, ts::trading::kLogNotificationSent,
                                      ts::trading::kLogTriggered, ts::trading::kLogUpdated, ts::trading::kLogCreated}));

  auto b = create({{"expires_at", ts::iso_ms(clock.now + 1000)}});
  // No tick comes in, so it is the pump that has to notice the time.
  advance(1500);
  eng.pump();
  EXPECT_EQ(eng.get_alert(7, b["id"])["status"], ts::trading::kExpired);
  EXPECT_EQ(eng.alert_logs(7, b["id"].get<int64_t>(), {})[0]["event_type"], ts::trading::kLogExpired);
  // Status 0 asks for active again, which is refused once an alert has expired.
  EXPECT_THROW(eng.update_alert(7, b["id"], {{"status", 0}}), ts::trading::EngineError);

  sink.clear();
  eng.delete_alert(7, a["id"]);
  ASSERT_EQ(sink.pushes.size(), 1u);
  EXPECT_EQ(sink.pushes[0].data["event_type"], "alert.deleted");
  EXPECT_EQ(sink.pushes[0].data["alert_id"], a["id"]);
  EXPECT_THROW(eng.get_alert(7, a["id"]), ts::trading::EngineError);
  // The alert itself can no longer be read, yet the log of the account still holds this entry.
  EXPECT_EQ(eng.alert_logs(7, std::nullopt, {{"event_type", "3"}}).size(), 1u);
}

// Each row spoils one member of an otherwise good body, so a refusal can only come from that
// member.
TEST_F(Alerts, BadAlertsAndOtherAccountsAreRefused) {
  struct Case {
    const char* name;
    ts::trading::json body;
    int status;
  } cases[] = {
      {"no symbol", {{"symbol_id", nullptr}}, 422},
      {"unknown symbol", {{"symbol_id", 42}}, 422},
      {"zero target", {{"target_price", "0"}}, 422},
      {"bad condition", {{"condition", 7}}, 422},
      {"unreadable expiry", {{"expires_at", "tomorrow"}}, 422},
      {"expiry in the past", {{"expires_at", "2020-01-01T00:00:00Z"}}, 422},
      {"another account", {{"account_id", 8}}, 403},
  };
  for (const auto& c : cases) {
    // Starts as success: a bad body that is accepted then shows up as 200 against the expected
    // code.
    int status = 200;
    try {
      create(c.body);
    } catch (const ts::trading::EngineError& e) {
      status = e.status;
    }
    EXPECT_EQ(status, c.status) << c.name;
  }
  // A refused creation must not leave an alert behind either.
  EXPECT_TRUE(eng.list_alerts(7, {})["data"].empty());
  auto a = create({});
  // Knowing the id is not enough: account 8 can neither read, change nor delete an alert of
  // account 7.
  EXPECT_THROW(eng.get_alert(8, a["id"]), ts::trading::EngineError);
  EXPECT_THROW(eng.update_alert(8, a["id"], {{"target_price", 1.2}}), ts::trading::EngineError);
  EXPECT_THROW(eng.delete_alert(8, a["id"]), ts::trading::EngineError);
}

namespace {

// Every alert looked at on every price, as the rules read.
struct PlainAlerts {
  struct A {
    int64_t account;
    int condition, mode;
    double target;
    std::optional<int64_t> expires;
    int status;
    // The mid the next price is compared with. While it is empty the alert cannot fire.
    std::optional<double> last_mid;
  };
  std::map<int64_t, A> alerts;
  using Events = std::set<std::pair<int64_t, std::string>>;

  // The expiry moment itself already counts as expired. Only active alerts expire; a disabled one
  // keeps its status however late it is.
  void expire(int64_t now, Events& out) {
    for (auto& [id, a] : alerts)
      if (a.status == ts::trading::kActive && a.expires && now >= *a.expires) {
        a.status = ts::trading::kExpired;
        out.emplace(id, "expired");
      }
  }
  // Expiry runs before the crossing check, so an alert whose time is up does not fire on the very
  // price that finds it expired.
  Events on_tick(int64_t now, const std::function<double(int64_t)>& mid_of) {
    Events out;
    expire(now, out);
    for (auto& [id, a] : alerts) {
      // Skipped alerts keep their old last_mid, which is why whoever enables one again must set it
      // to the current mid. Otherwise a cross made while it was off would fire.
      if (a.status != ts::trading::kActive) continue;
      const double mid = mid_of(a.account);
      if (a.last_mid && ts::trading::alert_crossed(a.condition, *a.last_mid, mid, a.target)) {
        out.emplace(id, "triggered");
        if (a.mode == ts::trading::kOnce) a.status = ts::trading::kTriggered;
      }
      // Renewed whether or not the alert fired, so a price that stays past the target does not
      // fire again.
      a.last_mid = mid;
    }
    return out;
  }
};

// Brings the pushes into the form the model returns. An expiry has no event name of its own: it
// arrives as alert.updated with the expired status.
PlainAlerts::Events alert_events(const RecordingSink& sink) {
  PlainAlerts::Events out;
  for (auto& p : sink.on("alert:")) {
    const int64_t id = p.data["alert_id"].get<int64_t>();
    if (p.data["event_type"] == "alert.triggered") out.emplace(id, "triggered");
    if (p.data["event_type"] == "alert.updated" && p.data["status"] == static_cast<int>(ts::trading::kExpired)) out.emplace(id, "expired");
  }
  return out;
}

}  // namespace

TEST_F(Alerts, PricesFireAndExpireWhatAPlainScanWould) {
  namespace tr = ts::trading;
  market.spreads[{8, "EURUSD"}] = {3, 0.25};  // a second set of prices
  // The fixed seed repeats the same rounds on each run, so a round that fails can be run again.
  std::mt19937 rng(3);
  // Prices and targets on a binary grid, so that a mid lands exactly on a target.
  const double step = 1.0 / 1024, half = 1.0 / 8192;
  int level = 100;
  // With k = 100 this is 1.09765625, exact in binary like the bid and ask half a spread away, so
  // landing on a target is true equality and not rounding luck.
  auto px = [&](int k) { return 1.0 + k * step; };
  // The model takes its mids from the engine. It checks which alerts fire, not how prices are
  // formed.
  auto mid_of = [&](int64_t account) { return eng.prices(account, "EURUSD")->mid(); };
  auto at = [&](int k) { eng.on_tick(tick("EURUSD", px(k) - half, px(k) + half)); };
  at(level);
  PlainAlerts plain;

  for (int round = 0; round < 300; ++round) {
    // 0 to 3 create, 4 drags a target, 5 switches on or off, 6 deletes, 7 to 9 send a price. While
    // there are no alerts, 4 to 6 send a price too.
    const int op = static_cast<int>(rng() % 10);
    if (op < 4) {
      const int64_t acc = 7 + static_cast<int>(rng() % 2);
      tr::json body = {{"symbol_id", 1}, {"condition", static_cast<int>(rng() % 3)},
                       {"trigger_mode", static_cast<int>(rng() % 2)},
                       {"target_price", px(level + static_cast<int>(rng() % 7) - 3)}};
      // Lifetimes run from 500 to 4000 ms and a price moves the clock by 250, so such an alert
      // expires after 2 to 16 prices unless something else ends it.
      if (rng() % 4 == 0) body["expires_at"] = ts::iso_ms(clock.now + 500 * (1 + rng() % 8));
      if (rng() % 8 == 0) body["status"] = tr::kDisabled;
      auto a = eng.create_alert(acc, body);
      std::optional<int64_t> expires;
      if (body.contains("expires_at")) expires = ts::parse_iso8601(body["expires_at"].get<std::string>());
      // The engine arms an alert from the price at its creation, so the model starts from the same
      // mid.
      plain.alerts[a["id"].get<int64_t>()] = {acc, body["condition"], body["trigger_mode"], body["target_price"],
                                              expires, body.value("status", static_cast<int>(tr::kActive)), mid_of(acc)};
    } else if (op < 7 && !plain.alerts.empty()) {
      auto it = std::next(plain.alerts.begin(), static_cast<long>(rng() % plain.alerts.size()));
      auto& [id, a] = *it;
      if (op == 4) {
        // A dragged target, possibly onto the price or past it: armed afresh from here.
        a.target = px(level + static_cast<int>(rng() % 7) - 3);
        eng.update_alert(a.account, id, {{"target_price", a.target}});
        a.last_mid = mid_of(a.account);
      } else if (op == 5 && a.status != tr::kExpired) {
        // Fired alerts count as off here, so this also covers switching a triggered one on again.
        const bool enable = a.status != tr::kActive;
        // Leaves the round: an alert whose time ran out while it was off is not switched on.
        if (enable && a.expires && *a.expires <= clock.now) continue;
        eng.update_alert(a.account, id, {{"status", enable ? tr::kActive : tr::kDisabled}});
        if (enable) a.last_mid = mid_of(a.account);
        a.status = enable ? tr::kActive : tr::kDisabled;
      } else if (op == 6) {
        eng.delete_alert(a.account, id);  // often while the price is past its target
        plain.alerts.erase(it);
      }
    } else {
      level += static_cast<int>(rng() % 7) - 3;
      advance(250);
      // Drops the pushes of the edits since the last price, so only this price's events are
      // compared.
      sink.clear();
      at(level);
      // Must follow the engine's tick, since mid_of reads the price that tick has just set.
      auto want = plain.on_tick(clock.now, mid_of);
      // The clock has not moved since the tick, so the model finds nothing more to expire and the
      // pump must bring no further kind of event.
      if (rng() % 3 == 0) {
        eng.pump();
        plain.expire(clock.now, want);
      }
      ASSERT_EQ(alert_events(sink), want) << "round " << round;
    }
  }
  // Events alone would miss a status that changed silently, so the final states are compared as
  // well.
  for (auto& [id, a] : plain.alerts)
    EXPECT_EQ(eng.get_alert(a.account, id)["status"], a.status) << "alert " << id;
}
