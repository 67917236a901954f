// The account-server routes: broker directory, version check, update manifest and packages, address echo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_app.hpp"

using ts::json;

TEST(AccountServer, BrokerSearchMatchesNameSloganAndTags) {
  TestApp t;
  const std::string self = t.ctx().public_server();
  struct Case {
    std::string query;
    int status;
    std::vector<std::string> names;
  };
  // Names are compared in order, so the table also fixes the order of the results. A limit of 0 or
  // 101 is refused with 400 and not moved to the nearest allowed value.
  const Case cases[] = {
      {"search=demo", 200, {"Vavediv Demo Broker", "Demo Metals House"}},
      {"search=DEMO", 200, {"Vavediv Demo Broker", "Demo Metals House"}},
      {"search=crypto", 200, {"Summit Crypto Exchange"}},
      {"search=tight%20spreads", 200, {"Northwind Markets"}},
      {"search=zzz", 200, {}},
      {"search=&limit=2", 200, {"Vavediv Demo Broker", "Northwind Markets"}},
      {"limit=0", 400, {}},
      {"limit=101", 400, {}},
      {"limit=ten", 400, {}},
  };
  for (const auto& c : cases) {
    Answer a = t.get("/broker/search?" + c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    // A refused query has no list to compare, only a message.
    if (c.status != 200) {
      EXPECT_TRUE(a.body.contains("message")) << c.query;
      continue;
    }
    std::vector<std::string> names;
    for (const auto& b : a.data()) names.push_back(b["name"]);
    EXPECT_EQ(names, c.names) << c.query;
  }
  // The demo broker's server is this server.
  EXPECT_EQ(t.get("/broker/search?search=vavediv").data()[0]["server"], self);
}

TEST(AccountServer, VersionCheckComparesAgainstThePublishedVersions) {
  TestApp t;
  ASSERT_EQ(t.post("/test-control/version", {{"current_version", "1.6.0"}, {"min_supported_version", "1.5.0"}}).status, 200);
  struct Case {
    std::string query;
    int status;
    std::string answer;
  };
  const std::string base = "/api/version/check?app_key=slzhzdc-xkxxku-nzvi&platform=windows";
  // With 1.6.0 current and 1.5.0 the oldest supported, 1.5.0 itself may still run and gets an
  // optional update, while 1.4.9 is blocked. A missing or unreadable parameter gives 400, an
  // unknown app key 404.
  const Case cases[] = {
      {base + "&version=1.6.0", 200, "OK"},
      {base + "&version=1.10.0", 200, "OK"},  // numeric, not text order
      {base + "&version=1.5.2", 200, "OPTIONAL_UPDATE"},
      {base + "&version=1.5.0", 200, "OPTIONAL_UPDATE"},
      {base + "&version=1.4.9", 200, "BLOCKED"},
      {base + "&version=one", 400, ""},
      {base, 400, ""},
      {"/api/version/check?app_key=slzhzdc-xkxxku-nzvi&version=1.5.2", 400, ""},
      {"/api/version/check?app_key=other&platform=windows&version=1.5.2", 404, ""},
  };
  for (const auto& c : cases) {
    Answer a = t.get(c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    if (c.status == 200) {
      EXPECT_EQ(a.body["status"], c.answer) << c.query;
      EXPECT_EQ(a.body["current_version"], "1.6.0");
      EXPECT_EQ(a.body["min_supported_version"], "1.5.0");
    }
  }
  // A set answer is given as it stands, with the caller's version.
  ASSERT_EQ(t.post("/test-control/version", {{"status", "FORCED_UPDATE"}}).status, 200);
  // Even the current version gets the forced status, so the set answer wins over the comparison
  // until clear drops it.
  Answer forced = t.get(base + "&version=1.6.0");
  EXPECT_EQ(forced.body["status"], "FORCED_UPDATE");
  EXPECT_EQ(forced.body["client_version"], "1.6.0");
  ASSERT_EQ(t.post("/test-control/version", {{"clear", true}}).status, 200);
  EXPECT_EQ(t.get(base + "&version=1.6.0").body["status"], "OK");
  // A field of the wrong type is refused, not a server error.
  EXPECT_EQ(t.post("/test-control/version", {{"clear", "soon"}}).status, 400);
  EXPECT_EQ(t.post("/test-control/version", {{"current_version", json::array()}}).status, 400);
}

TEST(AccountServer, UpdateManifestAndAddressEcho) {
  TestApp t;
  // Read before a manifest is posted, so this is the one the server starts with; the posted one
  // must then come back unchanged.
  Answer m = t.get("/api/version/slzhzdc-xkxxku-nzvi/latest.json");
  EXPECT_EQ(m.status, 200);
  EXPECT_EQ(m.body["version"], "1.5.2");
  EXPECT_TRUE(m.body["platforms"].is_object());
  const json manifest = {{"version", "1.6.0"}, {"notes", "x"}, {"platforms", {{"linux-x86_64", {{"url", "u"}, {"signature", "s"}}}}}};
  ASSERT_EQ(t.post("/test-control/version", {{"manifest", manifest}}).status, 200);
  EXPECT_EQ(t.get("/api/version/slzhzdc-xkxxku-nzvi/latest.json").body, manifest);

  EXPECT_EQ(t.get("/ip?format=json").body, json({{"ip", "127.0.0.1"}}));
}

TEST(AccountServer, UpdateFilesAreServedByPlainNameOnly) {
  char tmpl[] = "/tmp/update-files-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // The length is given because the text contains a zero byte, where a plain C string would end: 3
  // bytes and the 7 letters of package make 10.
  const std::string bytes("\x1f\x8b\0package", 10);
  // The stream is a temporary and closes at the end of the statement, so the file is complete
  // before the app serves it.
  std::ofstream(dir + "/pkg-1.5.3.tar.gz", std::ios::binary) << bytes;
  std::ofstream(dir + "/.hidden", std::ios::binary) << "hidden";
  ts::api::Config cfg = TestApp::defaults();
  cfg.update_files = dir;
  TestApp t(cfg);
  const std::string base = "/api/version/slzhzdc-xkxxku-nzvi/files/";
  // Builds the request by hand and dispatches it straight to the router, which gives the test the
  // raw body and content type. The name goes into the path as written, with percent signs left as
  // they are.
  auto fetch = [&](TestApp& app, const std::string& name) {
    ts::net::Request r;
    r.method = ts::net::Method::Get;
    r.target = r.path = base + name;
    r.remote_ip = "127.0.0.1";
    r.remote_loopback = true;
    return app.ctx().router.dispatch(r);
  };
  auto ok = fetch(t, "pkg-1.5.3.tar.gz");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, bytes);
  EXPECT_EQ(ok.content_type, "application/octet-stream");
  // Hidden names, parent folders and encoded slashes get the same 404 as a file that does not
  // exist.
  for (const char* name : {".hidden", "..", "missing.tar.gz", "..%2F..%2Fetc%2Fpasswd", "%2Fetc%2Fpasswd"})
    EXPECT_EQ(fetch(t, name).status, 404) << name;
  TestApp without;  // no folder configured
  EXPECT_EQ(fetch(without, "pkg-1.5.3.tar.gz").status, 404);
  std::filesystem::remove_all(dir);
}

TEST(AccountServer, PublishedVersionIsAStartSettingThatAResetKeeps) {
  ts::api::Config cfg = TestApp::defaults();
  cfg.published_version = "1.5.3";
  TestApp t(cfg);
  const std::string check = "/api/version/check?app_key=slzhzdc-xkxxku-nzvi&platform=linux&version=1.5.2";
  EXPECT_EQ(t.get(check).body["status"], "OPTIONAL_UPDATE");
  // Lowering the published version to the client's own 1.5.2 turns the optional update into OK.
  // The reset then has to bring back the configured 1.5.3.
  ASSERT_EQ(t.post("/test-control/version", {{"current_version", "1.5.2"}}).status, 200);
  EXPECT_EQ(t.get(check).body["status"], "OK");
  ASSERT_EQ(t.post("/test-control/reset", nullptr).status, 200);
  EXPECT_EQ(t.get(check).body["current_version"], "1.5.3");
}
