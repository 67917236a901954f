// Account-server routes: broker directory, version check, update manifest and
// the address echo.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "api/modules.hpp"
#include "base/text.hpp"
#include "base/time.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;
using net::RouteOptions;

// The version check compares app_key with this text, and the manifest and package routes carry it
// as a path segment, so a change here alters all three for clients at once.
constexpr const char* kAppKey = "slzhzdc-xkxxku-nzvi";

// Compares dotted versions numerically ("1.10.0" > "1.9.3"); text after a
// '-' is ignored. Returns nothing for a version that is not dotted numbers.
std::optional<int> compare_versions(const std::string& a, const std::string& b) {
  // Cuts at the first '-', or takes the whole text when there is none: "1.5.2-rc1" gives {1, 5, 2,
  // 0}.
  auto parts = [](const std::string& v) -> std::optional<std::vector<long>> {
    std::vector<long> out;
    std::string core = v.substr(0, v.find('-'));
    std::stringstream ss(core);
    std::string p;
    while (std::getline(ss, p, '.')) {
      auto n = parse_int(p);
      if (!n || *n < 0) return std::nullopt;
      out.push_back(static_cast<long>(*n));
    }
    // A text with nothing before the '-' has no parts, and more than four are refused, so the
    // resize below only pads and cannot cut parts off.
    if (out.empty() || out.size() > 4) return std::nullopt;
    // Without the padding "1.5" would sort below "1.5.0", because a vector that is a prefix of
    // another compares as less.
    out.resize(4, 0);
    return out;
  };
  auto pa = parts(a), pb = parts(b);
  if (!pa || !pb) return std::nullopt;
  return *pa < *pb ? -1 : (*pa > *pb ? 1 : 0);
}

struct Broker {
  const char* uuid;
  const char* name;
  const char* slogan;
  std::vector<std::string> tags;
};

// Its routes are all registered with auth off, so they answer without a login. What they report
// comes from Context; the module keeps no state of its own.
class CrmModule : public Module {
 public:
  std::string name() const override { return "crm"; }

  void routes(Context& c) override {
    Context* ctx = &c;
    auto root = c.router.scope("");

    root.get("/broker/search", [ctx](Request& req) {
      std::string q = req.query.get("search").value_or(req.query.get("q").value_or(""));
      std::int64_t limit = net::fields(req.query).integer("limit").value_or(10);
      if (limit < 1 || limit > 100) throw net::bad_request("limit must be from 1 to 100");
      std::string lq = lower(q);
      json out = json::array();
      for (const auto& b : brokers(*ctx)) {
        // Name, slogan and tags are joined into one lowercase text, so a search can also match
        // across two fields, as "markets tight" does for the second entry.
        std::string hay = lower(b["name"].get<std::string>() + " " + b["slogan"].get<std::string>());
        for (auto& t : b["tags"]) hay += " " + lower(t.get<std::string>());
        if (!lq.empty() && hay.find(lq) == std::string::npos) continue;
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        out.push_back(b);
      }
      return Response::data(out);
    }, RouteOptions{.auth = false});

    root.get("/api/version/check", [ctx](Request& req) {
      auto app_key = req.query.get("app_key").value_or("");
      auto version = req.query.get("version").value_or("");
      auto platform = req.query.get("platform").value_or("");
      if (app_key.empty() || version.empty() || platform.empty())
        throw net::bad_request("app_key, platform and version are required", "REQUIRED_FIELD");
      if (app_key != kAppKey) throw net::not_found("Unknown application");
      // The control route that changes these fields holds the same mutex, so one answer cannot mix
      // old and new values.
      std::lock_guard lk(ctx->version.mu);
      auto& v = ctx->version;
      // A forced record skips the comparison, so a client version that is not dotted numbers is
      // answered too. client_version goes into a copy; the stored record stays as it was set.
      if (!v.forced.is_null()) {
        json r = v.forced;
        r["client_version"] = version;
        return Response::raw_json(r);
      }
      auto vs_current = compare_versions(version, v.current_version);
      auto vs_min = compare_versions(version, v.min_supported_version);
      if (!vs_current || !vs_min) throw net::bad_request("version must be dotted numbers");
      // The minimum is tested first. With minimum 1.0.0 and current 1.5.2, client 0.9.0 is
      // BLOCKED, 1.4.0 is OPTIONAL_UPDATE, and 1.5.2 or newer is OK.
      std::string status = *vs_min < 0 ? "BLOCKED" : (*vs_current < 0 ? "OPTIONAL_UPDATE" : "OK");
      json r{{"status", status},
             {"current_version", v.current_version},
             {"client_version", version},
             {"min_supported_version", v.min_supported_version},
             {"changelog", v.changelog},
             {"platform", platform}};
      if (!v.download_url.empty()) r["download_url"] = v.download_url;
      return Response::raw_json(r);
    }, RouteOptions{.auth = false});

    root.get(std::string("/api/version/") + kAppKey + "/latest.json", [ctx](Request&) {
      // The sources in order: the configured file, the manifest set by test control, then one
      // built from the version state. A configured file that cannot be opened ends in a 404 and
      // does not fall through. The file is read on each request, so replacing it needs no restart.
      if (!ctx->config.update_manifest.empty()) {
        std::ifstream f(ctx->config.update_manifest, std::ios::binary);
        if (!f) throw net::not_found("No update manifest");
        std::stringstream ss;
        ss << f.rdbuf();
        return Response::text(ss.str(), "application/json");
      }
      std::lock_guard lk(ctx->version.mu);
      if (!ctx->version.manifest.is_null()) return Response::raw_json(ctx->version.manifest);
      // Nothing newer than the published version and no packages.
      return Response::raw_json({{"version", ctx->version.current_version},
                                 {"notes", ctx->version.changelog},
                                 {"pub_date", iso_ms(ctx->feed->start_ms())},
                                 {"platforms", json::object()}});
    }, RouteOptions{.auth = false});

    // Update packages, by file name only: no folders, no hidden files.
    root.get(std::string("/api/version/") + kAppKey + "/files/{name}", [ctx](Request& req) {
      const std::string& name = req.param("name");
      // Neither kind of slash is in the allowed set and a leading dot is refused, so ".." and
      // longer paths fail before the name is joined to the folder. The lambda takes unsigned char
      // because std::isalnum is undefined for negative values other than EOF.
      const bool plain = !name.empty() && name[0] != '.' &&
                         std::all_of(name.begin(), name.end(), [](unsigned char c) {
                           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
                         });
      if (ctx->config.update_files.empty() || !plain) throw net::not_found("No such update file");
      std::ifstream f(ctx->config.update_files + "/" + name, std::ios::binary);
      if (!f) throw net::not_found("No such update file");
      std::stringstream ss;
      ss << f.rdbuf();
      return Response::text(ss.str(), "application/octet-stream");
    }, RouteOptions{.auth = false});

    root.get("/ip", [](Request& req) {
      if (req.query.get("format").value_or("") == "json") return Response::raw_json({{"ip", req.remote_ip}});
      return Response::text(req.remote_ip + "\n");
    }, RouteOptions{.auth = false});
  }

 private:
  // Built anew for each search, so the first entry carries what public_server() gives at that
  // moment. The order matters: a limit keeps matches from the front.
  static json brokers(Context& c) {
    json list = json::array();
    list.push_back({{"uuid", "6f1c2b0e-4d7a-4c1e-9a55-0d1e2f3a4b01"},
                    {"name", "Vavediv Demo Broker"},
                    {"logo", ""},
                    {"slogan", "Practice trading with virtual funds"},
                    {"server", c.public_server()},
                    {"tags", {"demo", "forex", "cfd"}}});
    const Broker others[] = {
        {"6f1c2b0e-4d7a-4c1e-9a55-0d1e2f3a4b02", "Northwind Markets", "Tight spreads on majors", {"forex", "ecn"}},
        {"6f1c2b0e-4d7a-4c1e-9a55-0d1e2f3a4b03", "Harbor Capital FX", "Trade the world's markets", {"forex", "indices"}},
        {"6f1c2b0e-4d7a-4c1e-9a55-0d1e2f3a4b04", "Summit Crypto Exchange", "Crypto CFDs around the clock", {"crypto"}},
        {"6f1c2b0e-4d7a-4c1e-9a55-0d1e2f3a4b05", "Demo Metals House", "Gold and silver specialists", {"metals", "demo"}},
    };
    // The first letter picks the host: only the metals entry starts with 'D' and gets demo-metals,
    // the others share trade. The .invalid domain is reserved and does not resolve.
    for (const auto& b : others)
      list.push_back({{"uuid", b.uuid},
                      {"name", b.name},
                      {"logo", ""},
                      {"slogan", b.slogan},
                      {"server", std::string(b.name[0] == 'D' ? "demo-metals" : "trade") + ".example.invalid"},
                      {"tags", b.tags}});
    return list;
  }
};
}  // namespace

std::unique_ptr<Module> make_crm_module() { return std::make_unique<CrmModule>(); }

}  // namespace ts::api
