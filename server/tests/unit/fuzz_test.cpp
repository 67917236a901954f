// Bounded random runs over the query and JSON readers and the whole router:
// malformed input answers 4xx and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/time.hpp"
#include "test_app.hpp"

using ts::json;
using ts::net::ApiError;
using ts::net::Method;
using ts::Query;
using ts::net::parse_query;

namespace {
// Picks a length from 0 to max_len, both ends included, then draws each byte on its own. The
// alphabet must not be empty: size() - 1 would wrap to the largest size_t and pick would index far
// outside it.
std::string random_text(std::mt19937& rng, std::size_t max_len, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> len(0, max_len), pick(0, alphabet.size() - 1);
  std::string s(len(rng), ' ');
  // Draws bytes, not characters, so a multi-byte UTF-8 character in the alphabet can come out
  // split in half.
  for (auto& c : s) c = alphabet[pick(rng)];
  return s;
}

// Builds a random JSON value by calling itself for array elements and object members. The
// generator is passed by reference, so one fixed seed in the test drives the whole tree.
json random_json(std::mt19937& rng, int depth = 0) {
  // Kinds 5 and 6 are the containers, and they can be drawn only at depths 0, 1 and 2. At depth 3
  // the range shrinks to 0..4, so recursion always ends after at most three nested containers.
  std::uniform_int_distribution<int> kind(0, depth > 2 ? 4 : 6);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    // The range goes far past 32 bits but fits an int64, so a reader that narrows to int meets
    // values it cannot hold.
    case 2: return std::uniform_int_distribution<std::int64_t>(-1'000'000'000'000, 1'000'000'000'000)(rng);
    case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    // The alphabet holds a quote and a backslash, so dump() has to escape them and the server has
    // to undo that.
    case 4: return random_text(rng, 12, "abcXYZ019 -_.@%:\"\\");
    case 5: {
      json a = json::array();
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) a.push_back(random_json(rng, depth + 1));
      return a;
    }
    default: {
      // The draw below uses the literal range 0..14 for these 15 names. Adding or removing a name
      // means changing that bound too.
      static const char* keys[] = {"login",    "password", "symbolId",        "first_name", "group_id",
                                   "balance",  "leverage", "master_password", "email",      "symbol",
                                   "bid",      "ask",      "meta",            "topics",     "answer"};
      json o = json::object();
      // Up to five draws, but a name drawn twice overwrites its earlier value, so the object can
      // end up with fewer members than draws.
      for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i)
        o[keys[std::uniform_int_distribution<int>(0, 14)(rng)]] = random_json(rng, depth + 1);
      return o;
    }
  }
}
}  // namespace

TEST(Fuzz, QueryParserNeverFailsOtherThanWith400) {
  // The seed is fixed so that a failure comes back on the next run. The standard fixes the output
  // of mt19937 but not that of the distributions, so another standard library may produce other
  // inputs.
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::string qs = random_text(rng, 40, std::string("a=&%+,:9fFzZ\x01\xff/?#", 20));
    // Two outcomes pass: the text parses, or it raises ApiError with status 400. An exception of
    // another type is not caught here and fails the test.
    try {
      Query q = parse_query(qs);
      for (const auto& [k, v] : q.pairs()) {
        // A pair that gets through the parser must have a key, whatever stray separators the text
        // held.
        EXPECT_FALSE(k.empty());
        (void)q.list(k);
        // The inner try keeps a refused number from ending the walk over the pairs. Most values
        // here are not integers, so a 400 is an ordinary result and the next pair is still read.
        try {
          (void)ts::net::fields(q).integer(k.c_str());
        } catch (const ApiError& e) {
          EXPECT_EQ(e.status, 400);
        }
      }
    } catch (const ApiError& e) {
      ASSERT_EQ(e.status, 400) << qs;
    }
  }
}

// Encodes known pairs, parses the text and expects the same pairs back, which ties url_encode and
// parse_query together as inverses.
TEST(Fuzz, QueryEncodingRoundTrips) {
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string qs;
    for (int n = std::uniform_int_distribution<int>(1, 5)(rng); n > 0; --n) {
      std::string k = random_text(rng, 6, "abk");
      // random_text may return an empty string, and the parser test above expects no empty key in
      // a parsed query, so such a key could not come back unchanged.
      if (k.empty()) k = "k";
      // The values mix the query's own separators with a space, a tab and a two-byte character. As
      // bytes are drawn singly, half of that character can appear alone and must still survive the
      // trip.
      std::string v = random_text(rng, 10, "a b&=+%,:é\t/?");
      pairs.emplace_back(k, v);
      // The separator is chosen while qs is still empty for the first pair, so the text never
      // starts with an ampersand.
      qs += (qs.empty() ? "" : "&") + ts::url_encode(k) + "=" + ts::url_encode(v);
    }
    Query q = parse_query(qs);
    // Compares the full list in order. Keys made from three letters repeat often, so this also
    // requires that duplicates are kept and not merged or sorted.
    ASSERT_EQ(q.pairs(), pairs) << qs;
  }
}

TEST(Fuzz, RouterAnswersGarbageWith4xxAndKeepsState) {
  TestApp t;
  // Logging in comes before the snapshot because the snapshot counts sessions. Done later, the
  // login itself could look like a change made by garbage.
  std::string tok = t.login("10001");
  // Reduces the database to three row counts and the balance total, cut to a whole number. It
  // notices added or removed rows and moved money, not an edit that leaves these four figures
  // alone.
  auto state = [&] {
    auto& db = *t.ctx().db;
    return std::vector<std::int64_t>{db.one("SELECT COUNT(*) FROM accounts")->i(0),
                                     db.one("SELECT COUNT(*) FROM favorites")->i(0),
                                     db.one("SELECT COUNT(*) FROM sessions")->i(0),
                                     static_cast<std::int64_t>(db.one("SELECT SUM(balance) FROM accounts")->d(0))};
  };
  auto before = state();
  // Entries ending in a slash or an equals sign turn the random suffix into a path segment or a
  // value. The others have it glued on, so they reach their plain route only when the suffix is
  // empty. The draw below relies on there being 12 entries.
  static const char* paths[] = {
      "/app/auth/login",        "/app/accounts?demo=true", "/app/md/symbols/accounts/1/favorites/toggle",
      "/app/md/candles/snapshot?symbol_id=1&timeframe=", "/app/md/symbols/search?q=", "/app/accounts/1/permissions",
      "/app/md/symbols/",       "/broker/search?limit=",   "/api/version/check?app_key=slzhzdc-xkxxku-nzvi&version=",
      "/app/accounts/status",   "/app/nothing/",           "/test-control/pings",
  };
  const Method methods[] = {Method::Get, Method::Post, Method::Put, Method::Delete};
  std::mt19937 rng(77);
  for (int i = 0; i < 4000; ++i) {
    std::string target = paths[std::uniform_int_distribution<int>(0, 11)(rng)];
    // Length 0 is one of seven equally likely lengths, so about one target in seven stays as
    // listed. The percent sign yields broken escapes such as a lone % at the end.
    target += random_text(rng, 6, "0123456789x-%&=,");
    std::string body;
    // A third of the bodies each: valid JSON of a random shape, text made of JSON's own characters
    // that seldom parses, and no body.
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
      case 0: body = random_json(rng).dump(); break;
      case 1: body = random_text(rng, 30, "{}[]\":,0123456789truefalsnul \\"); break;
      default: break;
    }
    Method m = methods[std::uniform_int_distribution<int>(0, 3)(rng)];
    // Every third call, starting with i = 0, carries no token, so the same garbage also meets the
    // routes as an anonymous caller.
    auto a = t.call(m, target, body, i % 3 ? tok : std::string{}, {{"x-app-variant", "trader"}});
    ASSERT_GE(a.status, 200) << target << " " << body;
    // A 2xx is allowed, since some random targets are proper requests. What must not happen is a
    // 5xx.
    ASSERT_LT(a.status, 500) << target << " " << body;
    // is_object() has to be tested first: indexing an array or a text by name throws in this JSON
    // library. A missing message on an object reads as null and fails the check.
    if (a.status >= 400) ASSERT_TRUE(a.body.is_object() && a.body["message"].is_string()) << target;
  }
  EXPECT_EQ(before, state());
}

TEST(Fuzz, HostileShapesNeverCrashOrAnswer5xx) {
  TestApp t;
  std::string tok = t.login("10001");
  ASSERT_FALSE(tok.empty());
  // Opens a position before the loop, so that the position routes and the listing at the end have
  // a real record to work on.
  ASSERT_EQ(t.post("/app/orders", {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}, tok).status, 200);
  static const char* targets[] = {
      "/app/positions/history?page={n}&page_size={n}", "/app/md/symbols?page={n}&per_page={n}",
      "/app/positions?per_page={n}&symbol_id={n}",     "/app/orders?symbol_id={n}",
      "/app/positions/{n}/close",                      "/app/positions/close-all",
      "/app/orders/{n}",                               "/app/alerts/{n}",
      "/app/md/candles/snapshot?symbol_id={n}&timeframe=M1&limit={n}",
      "/app/positions/{n}/sltp",                       "/app/positions/{n}/trailing-stop",
      "/app/orders",                                   "/app/alerts",
  };
  // Holds values just past 32 bits, the limits of int64, one past uint64, doubles that overflow or
  // nearly vanish, and escaped separators. For example, %26 decodes to an ampersand and must not
  // start a new parameter.
  static const char* numbers[] = {"4294967296", "-4294967296", "9223372036854775807", "-9223372036854775808",
                                  "18446744073709551616", "1e308", "1e999", "-1e999", "NaN", "Infinity",
                                  "5e-324", "0", "-1", "0x10", "1%2F2", "%2f", "%3F", "%26", "%3D", "%00", "1.5"};
  // These are pieces of JSON text pasted in unquoted, so 1e999 arrives as a number too big for a
  // double while the entries with inner quotes arrive as strings.
  static const char* values[] = {"1e308", "-1e308", "5e-324", "1e999", "\"NaN\"", "\"inf\"", "\"-Infinity\"",
                                 "1e-9", "\"1e400\"", "-0", "9223372036854775808"};
  static const char* fields[] = {"qty", "limit_price", "stop_price", "stop_loss", "take_profit", "distance",
                                 "target_price", "symbol_id", "expires_at", "account_id"};
  const Method methods[] = {Method::Get, Method::Post, Method::Put, Method::Delete};
  std::mt19937 rng(4321);
  // Takes the array by reference so that std::size sees its real length, and the tables can grow
  // without a bound to adjust.
  auto pick = [&](auto& arr) { return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)]; };
  for (int i = 0; i < 3000; ++i) {
    std::string target = pick(targets);
    // Searches again after each replacement, so every placeholder gets its own draw. It ends
    // because no entry in numbers contains the placeholder.
    for (auto at = target.find("{n}"); at != std::string::npos; at = target.find("{n}")) target.replace(at, 3, pick(numbers));
    std::string body;
    switch (i % 4) {
      // Depth is 1 at i = 0, 81 at i = 4 and 59921 at i = 2996, so the run goes from a harmless
      // array to one that could exhaust the stack of a recursive reader.
      case 0: body = std::string(1 + i % 5000 * 20, '[') + std::string(1 + i % 5000 * 20, ']'); break;
      // The braces are never closed, so this body is malformed as well as deep.
      case 1: body = "{\"a\":" + std::string(70 + i % 1000, '{') ; break;
      default:
        // Only i % 4 of 2 or 3 gets here, so type is 2 or 3. The body is written as text because a
        // json object could hold neither a repeated name nor 1e999, and the added fields may
        // repeat symbol_id.
        body = "{\"side\":0,\"type\":" + std::to_string(i % 4) + ",\"symbol_id\":1,\"enabled\":true,\"distance_type\":\"pips\"";
        for (int k = 0; k < 3; ++k) body += std::string(",\"") + pick(fields) + "\":" + pick(values);
        body += "}";
    }
    auto a = t.call(pick(methods), target, body, tok, {{"x-app-variant", "trader"}});
    // The body is clipped in the message because the nested ones reach about 120,000 characters.
    ASSERT_GE(a.status, 200) << target << " " << body.substr(0, 200);
    ASSERT_LT(a.status, 500) << target << " " << body.substr(0, 200) << " " << a.body.dump();
  }
  // Still answering, and every stored number is still a number.
  auto positions = t.get("/app/positions?per_page=1000", tok);
  ASSERT_EQ(positions.status, 200);
  const json listed = positions.data();
  for (const auto& p : listed["positions"]) {
    // A field may be absent or null, but text such as "NaN" would mean that a hostile value had
    // been kept as it came.
    for (const char* k : {"qty", "avg_price", "stop_loss", "take_profit", "ts_price"})
      if (p.contains(k)) EXPECT_TRUE(p[k].is_null() || p[k].is_number()) << k << " " << p.dump();
  }
}

// ---- simulator routes

namespace {
// Works like random_json but with the simulator's field names and near-valid texts, so that more
// values get past the first check and reach the deeper readers.
json random_sim_json(std::mt19937& rng, int depth = 0) {
  static const char* keys[] = {"mode",     "symbol_id", "timeframe", "data_mode", "from_time", "to_time",
                               "settings", "initial_balance", "leverage", "fill_config", "spread", "slippage",
                               "latency_ms", "risk_rules", "margin_call", "stop_out", "hedging_mode",
                               "commission_config", "type", "value", "swap_config", "enabled", "side",
                               "volume", "sl", "tp", "price", "speed"};
  static const char* texts[] = {"backtest", "replay", "M5", "H1", "ticks", "candles", "market", "limit", "stop",
                                "buy", "sell", "netting", "hedging", "fixed", "percentage", "2026-12-14T00:00:00Z",
                                "2025-03-03T00:00:00.000Z", "", "1e999", "NaN", "-1", "0.1", "1.1"};
  // Past depth 2 only the four scalar kinds remain, which bounds the recursion.
  std::uniform_int_distribution<int> kind(0, depth > 2 ? 3 : 5);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(-3, 1000)(rng);
    case 2: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    case 3: return texts[std::uniform_int_distribution<std::size_t>(0, std::size(texts) - 1)(rng)];
    case 4: return json::array({random_sim_json(rng, depth + 1)});
    default: {
      json o = json::object();
      for (int i = std::uniform_int_distribution<int>(0, 7)(rng); i > 0; --i)
        o[keys[std::uniform_int_distribution<std::size_t>(0, std::size(keys) - 1)(rng)]] = random_sim_json(rng, depth + 1);
      return o;
    }
  }
}
}  // namespace

TEST(Fuzz, SimulatorRoutesAnswerGarbageBelow500) {
  TestApp t;
  std::string tok = t.login("10001");
  ASSERT_FALSE(tok.empty());
  const int64_t now = ts::now_ms();
  // The replay window is the last 24 hours: 24 * 60 * 60 * 1000 = 86,400,000 ms.
  json replay{{"mode", "replay"}, {"symbol_id", 1}, {"timeframe", "M5"},
              {"from_time", ts::iso_ms(now - 86'400'000LL)}, {"to_time", ts::iso_ms(now)},
              {"settings", {{"fill_config", {{"latency_ms", 0}}}}}};
  auto made = t.post("/app/simulator/sessions", replay, tok);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string id = made.data()["id"];
  // Starts the session so that the loop's order, pause and speed calls begin against a running
  // one. The loop may stop or delete it later, which is also a state the routes must answer in.
  ASSERT_EQ(t.post("/app/simulator/sessions/" + id + "/run", nullptr, tok).status, 200);
  static const char* targets[] = {
      "/app/simulator/sessions",                 "/app/simulator/sessions?limit={n}&offset={n}&mode={n}",
      "/app/simulator/sessions/{id}",            "/app/simulator/sessions/{id}/run",
      "/app/simulator/sessions/{id}/pause",      "/app/simulator/sessions/{id}/resume",
      "/app/simulator/sessions/{id}/stop",       "/app/simulator/sessions/{id}/speed",
      "/app/simulator/sessions/{id}/orders",     "/app/simulator/sessions/{id}/positions",
      "/app/simulator/sessions/{id}/positions/{n}", "/app/simulator/sessions/{id}/trades",
      "/app/simulator/sessions/{id}/metrics",
  };
  // The empty entry matters too: it turns a path into one with two slashes in a row, or leaves a
  // parameter without a value.
  static const char* numbers[] = {"1", "0", "-1", "1e999", "NaN", "9223372036854775808", "x", "%00", "", "1.5", "replay"};
  const Method methods[] = {Method::Get, Method::Post, Method::Put, Method::Delete};
  std::mt19937 rng(5454);
  auto pick = [&](auto& arr) { return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)]; };
  for (int i = 0; i < 4000; ++i) {
    std::string target = pick(targets);
    // No target has more than one {id}, so a single replacement is enough. Three calls in four use
    // the real session, and the rest put a hostile number in its place.
    if (auto at = target.find("{id}"); at != std::string::npos) target.replace(at, 4, i % 4 ? id : std::string(pick(numbers)));
    for (auto at = target.find("{n}"); at != std::string::npos; at = target.find("{n}")) target.replace(at, 3, pick(numbers));
    std::string body;
    // The body goes by i % 3 and the id by i % 4. As 3 and 4 share no factor, all twelve pairings
    // come up within twelve steps.
    switch (i % 3) {
      case 0: body = random_sim_json(rng).dump(); break;
      case 1: body = random_text(rng, 30, "{}[]\":,0123456789truefalsnul \\"); break;
      default: break;
    }
    auto a = t.call(pick(methods), target, body, tok, {{"x-app-variant", "trader"}});
    ASSERT_GE(a.status, 200) << target << " " << body;
    ASSERT_LT(a.status, 500) << target << " " << body << " " << a.body.dump();
  }
  EXPECT_EQ(t.get("/app/simulator/sessions", tok).status, 200);
}

// The same over every chart template, assistant and bot-building route:
// each route's own body with fields swapped for hostile values, garbage, or
// another method. Whatever arrives, the answer is below 500 and what is kept
// still reads.
TEST(Fuzz, TemplateAssistantAndBotRoutesNeverAnswer5xx) {
  TestApp t;
  const std::string tok = t.login("10001"), other = t.login("10002");
  const json chart = {{"version", 1}, {"indicators", json::array()}, {"drawings", json::array()}, {"settings", json::object()}};
  // Stores a template, and the next call a conversation, so that the routes taking an id have
  // something to find.
  ASSERT_EQ(t.post("/app/charts/templates", {{"name", "T"}, {"symbol", "EURUSD"}, {"timeframe", "1h"}, {"template_data", chart}},
                   tok).status, 201);
  ASSERT_EQ(t.post("/app/ai/chat/stream", {{"message", "hola EURUSD"}}, tok).status, 200);
  struct Route {
    Method method;
    const char* target;
    json body;
  };
  const Route routes[] = {
      {Method::Get, "/app/charts/templates?symbol={n}", nullptr},
      {Method::Post, "/app/charts/templates",
       {{"name", "T"}, {"description", "d"}, {"symbol", "EURUSD"}, {"timeframe", "1h"}, {"template_data", chart}}},
      {Method::Put, "/app/charts/templates/{n}", {{"template_data", chart}}},
      {Method::Patch, "/app/charts/templates/{n}/default", json::object()},
      {Method::Delete, "/app/charts/templates/{n}", nullptr},
      {Method::Post, "/app/ai/chat/stream", {{"message", "hola EURUSD"}, {"conversation_id", nullptr}}},
      {Method::Post, "/app/ai/analyze/stream", {{"message", "analiza 4h"}, {"symbol", "EURUSD"}, {"conversation_id", nullptr}}},
      {Method::Post, "/app/ai/risk", {{"message", "riesgo"}}},
      {Method::Post, "/app/ai/build-bot", {{"message", "un bot rsi de GBPUSD en 5m"}}},
      {Method::Get, "/app/ai/conversations?limit={n}&offset={n}", nullptr},
      {Method::Get, "/app/ai/conversations/{n}", nullptr},
      {Method::Delete, "/app/ai/conversations/{n}", nullptr},
  };
  static const char* numbers[] = {"1", "2", "3", "0", "-1", "4294967296", "9223372036854775807", "-9223372036854775808",
                                  "18446744073709551616", "1e999", "NaN", "0x10", "%00", "%2F", "1.5", "EURUSD", ""};
  static const char* fields[] = {"name", "description", "symbol", "timeframe", "template_data", "message",
                                 "conversation_id", "version", "indicators", "drawings", "settings", "preview"};
  const json values[] = {nullptr, true, 0, -1, 1.5, 1e308, -1e308, INT64_MIN, INT64_MAX, 18446744073709551615ull,
                         "", "1e999", "NaN", "EURUSD", "eurusd", "1h", "13h", std::string(5000, 'x'),
                         "data:image/jpeg;base64,AAAA", "data:image/jpeg;base64,<svg onload=x>", "\u00e9\u2026 [[{",
                         json::array(), json::array({1, "a", nullptr}), json::object(), {{"version", 1}},
                         {{"version", 1}, {"preview", std::string(600 * 1024, 'A')}}};
  std::mt19937 rng(2468);
  // Returns a reference, unlike the pick helpers above, so a route or the 600 KB preview value is
  // not copied on each draw.
  auto pick = [&](auto& arr) -> auto& { return arr[std::uniform_int_distribution<std::size_t>(0, std::size(arr) - 1)(rng)]; };
  const Method methods[] = {Method::Get, Method::Post, Method::Put, Method::Patch, Method::Delete};
  for (int i = 0; i < 4000; ++i) {
    const Route& r = pick(routes);
    std::string target = r.target;
    for (auto at = target.find("{n}"); at != std::string::npos; at = target.find("{n}")) target.replace(at, 3, pick(numbers));
    std::string body;
    // Of every eight calls one is nested arrays, one near-JSON, one empty, and five are the
    // route's own body with fields swapped.
    switch (i % 8) {
      case 0: body = std::string(1 + i % 500 * 100, '[') + std::string(1 + i % 500 * 100, ']'); break;
      case 1: body = random_text(rng, 40, "{}[]\":,0123456789truefalsnul \\"); break;
      case 2: break;
      default: {
        // A route listed with a null body starts from an empty object, since fields are about to
        // be set by name.
        json b = r.body.is_null() ? json::object() : r.body;
        for (int k = std::uniform_int_distribution<int>(1, 3)(rng); k > 0; --k) {
          const char* f = pick(fields);
          // When two or three swaps are drawn, the one at k == 2 goes inside template_data and the
          // others go to the top level. The type is checked again each time because an earlier
          // swap may have replaced template_data with a text or a list.
          json& into = b.contains("template_data") && b["template_data"].is_object() && k == 2 ? b["template_data"] : b;
          into[f] = pick(values);
        }
        // By default dump() throws on bytes that are not UTF-8. With replace it writes a
        // substitute character, so building the body cannot end the test.
        body = b.dump(-1, ' ', false, json::error_handler_t::replace);
      }
    }
    // One call in ten draws its method at random, which may happen to be the route's own.
    const Method m = i % 10 == 9 ? pick(methods) : r.method;
    // The second user sends when i % 4 is 3, which means i % 8 is 3 or 7, so its calls always
    // carry a swapped body. The ids it draws can belong to the first user.
    auto a = t.call(m, target, body, i % 4 == 3 ? other : tok, {{"x-app-variant", "trader"}});
    ASSERT_GE(a.status, 200) << target << " " << body.substr(0, 200);
    ASSERT_LT(a.status, 500) << target << " " << body.substr(0, 200) << " " << a.body.dump().substr(0, 300);
    if (a.status >= 400) ASSERT_TRUE(a.body.is_object() && a.body["message"].is_string()) << target;
  }
  // What was kept still lists and reads back.
  for (const std::string& who : {tok, other}) {
    auto templates = t.get("/app/charts/templates", who);
    ASSERT_EQ(templates.status, 200);
    // template_data was among the swapped fields, so a list or a text accepted in its place would
    // show up here.
    for (const auto& r : templates.data()) EXPECT_TRUE(r["template_data"].is_object()) << r.dump().substr(0, 300);
    auto conversations = t.get("/app/ai/conversations?limit=100", who);
    ASSERT_EQ(conversations.status, 200);
    for (const auto& c : conversations.data()["conversations"])
      EXPECT_EQ(t.get("/app/ai/conversations/" + std::to_string(c["id"].get<std::int64_t>()), who).status, 200);
  }
}
