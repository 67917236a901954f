/*
 * Checks the chart template routes: creating, listing, changing, deleting and choosing a default,
 * and the refusal of bad bodies. One helper builds a minimal valid chart state and another posts
 * it as a template, so the tests spell out only what differs from that. Ownership is tested by
 * sending the same requests with the tokens of two accounts.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

using ts::json;
using ts::net::Method;

namespace {

json state(const json& extra = json::object()) {
  json d = {{"version", 1}, {"indicators", json::array()}, {"drawings", json::array()}, {"settings", {{"timeframe", "1m"}}}};
  // update replaces whole top-level keys and does not merge inside them: passing version 2
  // overwrites the 1, and passing drawings swaps the entire list.
  d.update(extra);
  return d;
}

json create(TestApp& t, const std::string& tok, const std::string& name, const std::string& symbol) {
  auto a = t.post("/app/charts/templates", {{"name", name}, {"symbol", symbol}, {"timeframe", "1m"}, {"template_data", state()}}, tok);
  // EXPECT is used because ASSERT returns without a value and so compiles only in functions
  // returning void.
  EXPECT_EQ(a.status, 201) << a.body.dump();
  return a.data();
}

}  // namespace

TEST(ChartTemplates, OneDefaultPerSymbolAndOnlyTheOwnersTemplates) {
  TestApp t;
  std::string ana = t.login("10001"), bruno = t.login("10002");
  json a = create(t, ana, "A", "EURUSD"), b = create(t, ana, "B", "EURUSD"), g = create(t, ana, "G", "GBPUSD");
  EXPECT_EQ(a["is_default"], false);
  EXPECT_EQ(a["template_data"], state());

  // Order matters: B is picked after A for the same symbol and takes the default from it, while G
  // is for GBPUSD and leaves B's flag alone.
  for (const json& pick : {a, b, g})
    ASSERT_EQ(t.call(Method::Patch, "/app/charts/templates/" + std::to_string(pick["id"].get<int>()) + "/default", {}, ana).status, 200);
  std::map<std::string, bool> flags;
  for (const auto& r : t.get("/app/charts/templates", ana).data()) flags[r["name"]] = r["is_default"];
  EXPECT_EQ(flags, (std::map<std::string, bool>{{"A", false}, {"B", true}, {"G", true}}));

  json eur = t.get("/app/charts/templates?symbol=EURUSD", ana).data();
  ASSERT_EQ(eur.size(), 2u);
  EXPECT_TRUE(t.get("/app/charts/templates", bruno).data().empty());

  const std::string path = "/app/charts/templates/" + std::to_string(a["id"].get<int>());
  json moved = state({{"drawings", json::array({{{"id", "trendLine_1_a"}, {"type", "trendLine"}}})}});
  // Another account's template answers 404, the same as one that does not exist. The owner's
  // requests further down succeed, which shows that these two changed or removed nothing that
  // blocks them.
  EXPECT_EQ(t.call(Method::Put, path, json{{"template_data", moved}}.dump(), bruno).status, 404);
  EXPECT_EQ(t.call(Method::Delete, path, {}, bruno).status, 404);
  auto updated = t.call(Method::Put, path, json{{"template_data", moved}}.dump(), ana);
  ASSERT_EQ(updated.status, 200);
  EXPECT_EQ(updated.data()["template_data"], moved);
  EXPECT_EQ(t.call(Method::Delete, path, {}, ana).status, 200);
  EXPECT_EQ(t.get("/app/charts/templates?symbol=EURUSD", ana).data().size(), 1u);
}

TEST(ChartTemplates, RefusesBadBodiesAndPreviewsThatAreNoJpegDataUrl) {
  TestApp t;
  std::string ana = t.login("10001");
  const json good = {{"name", "A"}, {"symbol", "EURUSD"}, {"timeframe", "1m"}, {"template_data", state()}};
  struct Case {
    const char* what;
    json change;
    const char* field;
  };
  const Case cases[] = {
      {"blank name", {{"name", ""}}, "name"},
      {"unknown symbol", {{"symbol", "NOPE"}}, "symbol"},
      {"unknown timeframe", {{"timeframe", "7m"}}, "timeframe"},
      {"no state", {{"template_data", nullptr}}, "template_data"},
      {"other version", {{"template_data", state({{"version", 2}})}}, "template_data.version"},
      {"drawings not a list", {{"template_data", state({{"drawings", "x"}})}}, "template_data.drawings"},
      {"png preview", {{"template_data", state({{"preview", "data:image/png;base64,AAAA"}})}}, "template_data.preview"},
      {"script preview", {{"template_data", state({{"preview", "javascript:alert(1)"}})}}, "template_data.preview"},
      {"jpeg prefix, not base64", {{"template_data", state({{"preview", "data:image/jpeg;base64,<svg>"}})}}, "template_data.preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json body = good;
    // Each case spoils one field of a valid body, so the 422 can only come from that field. A null
    // in the change stays in the body as null; it does not remove the key.
    body.update(c.change);
    auto a = t.post("/app/charts/templates", body, ana);
    ASSERT_EQ(a.status, 422) << a.body.dump();
    EXPECT_EQ(a.body.dump().find(c.field) != std::string::npos, true) << a.body.dump();
  }
  json ok = good;
  ok["template_data"] = state({{"preview", "data:image/jpeg;base64,/9j/4AAQSkZJRg=="}});
  EXPECT_EQ(t.post("/app/charts/templates", ok, ana).status, 201);
  // Exactly one template shows that none of the refused bodies was stored.
  EXPECT_TRUE(t.get("/app/charts/templates", ana).data().size() == 1u);
}
