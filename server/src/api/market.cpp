// Symbols, search, favourites, account spreads and candle snapshots.
#include <algorithm>
#include <cstdio>

#include "api/modules.hpp"
#include "base/text.hpp"
#include "base/time.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;
using net::RouteOptions;

class MarketModule : public Module {
 public:
  std::string name() const override { return "market"; }

  void migrate(Context& c) override {
    // The key pair allows one row per account and symbol, and rows go when their account is
    // deleted. symbol_id refers to no table, so readers must cope with ids the catalog lacks, as
    // favourites() does.
    c.db->migrate("market", {
        R"(CREATE TABLE favorites (
             account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
             symbol_id INTEGER NOT NULL, created_at INTEGER NOT NULL,
             PRIMARY KEY(account_id, symbol_id));)",
    });
  }

  void routes(Context& c) override {
    auto app = c.router.api();
    Context* ctx = &c;

    app.get("/md/symbols", [ctx](Request& req) {
      json items = json::array();
      auto q = req.query.get("search").value_or(req.query.get("q").value_or(""));
      for (const auto& s : ctx->symbols->all())
        if (matches(s, lower(q))) items.push_back(s.to_json());
      std::int64_t total = static_cast<std::int64_t>(items.size());
      const Fields p = net::fields(req.query);
      // Without per_page or limit the whole result is one page. An empty result uses 1, since 0
      // would fail the range test below.
      std::int64_t per_page = p.integer("per_page").value_or(p.integer("limit").value_or(total ? total : 1));
      std::int64_t page = p.integer("page").value_or(1);
      if (per_page < 1 || per_page > 10000 || page < 1) throw net::bad_request("page and per_page must be positive");
      json slice = json::array();
      // With 45 matches and per_page 20 there are (45 + 19) / 20 = 3 pages: page 3 copies items 40
      // to 44, page 4 copies none.
      if (page - 1 < (total + per_page - 1) / per_page)  // else past the last page: empty, and no overflow
        for (std::int64_t i = (page - 1) * per_page; i < total && i < page * per_page; ++i) slice.push_back(items[i]);
      return Response::list(slice, total, page, per_page);
    });

    app.get("/md/symbols/filter", [ctx](Request& req) {
      auto code = req.query.get("code");
      if (!code || code->empty()) throw net::bad_request("Query parameter 'code' is required", "REQUIRED_FIELD");
      const auto* s = ctx->symbols->by_code(*code);
      if (!s) throw net::not_found("Unknown symbol " + *code);
      return Response::data(s->to_json());
    });

    app.get("/md/symbols/search", [ctx](Request& req) {
      std::int64_t account = own_account(req, "account_id");
      // Read once for the whole search, so item() needs no query per symbol.
      auto favs = favourite_ids(*ctx, account);
      // Only spaces at the ends are trimmed. A query of spaces alone ends up empty and so matches
      // each symbol.
      std::string q = lower(req.query.get("q").value_or(""));
      while (!q.empty() && q.back() == ' ') q.pop_back();
      while (!q.empty() && q.front() == ' ') q.erase(q.begin());
      json results = json::array();
      // std::map sorts by its keys, so this list remembers the group paths as first met and the
      // results follow the catalog's order.
      std::vector<std::string> order;
      std::map<std::string, json> groups;
      int total = 0;
      for (const auto& s : ctx->symbols->all()) {
        if (!matches(s, q)) continue;
        if (!groups.count(s.group_path)) {
          order.push_back(s.group_path);
          groups[s.group_path] = json::array();
        }
        groups[s.group_path].push_back(item(s, favs));
        ++total;
      }
      for (auto& g : order) results.push_back({{"groupPath", g}, {"symbols", groups[g]}});
      return Response::data({{"results", results}, {"totalResults", total}});
    });

    app.get("/md/symbols/accounts/{accountId}/favorites", [ctx](Request& req) {
      std::int64_t account = path_account(req);
      return Response::data({{"favorites", favourites(*ctx, account)}});
    });

    app.post("/md/symbols/accounts/{accountId}/favorites/toggle", [ctx](Request& req) {
      std::int64_t account = path_account(req);
      auto id = net::fields(req.body()).integer("symbolId");
      if (!id) throw net::validation_failed(json::array({{{"field", "symbolId"}, {"message", "is required"}}}),
                                            "symbolId is required");
      const auto* s = ctx->symbols->by_id(*id);
      if (!s) throw net::not_found("Unknown symbol");
      // item() reports default symbols as favourites whatever the table holds, so a toggle could
      // not change them; it is refused before the database is touched.
      if (s->is_default)
        throw net::ApiError(422, "DEFAULT_FAVORITE", s->code + " is a default favorite and cannot be removed");
      bool now_fav = false;
      ctx->db->transaction([&] {
        // Deleting first also answers which way to toggle: 0 rows removed means the symbol was not
        // a favourite, so it is inserted. The transaction keeps the two statements together.
        if (ctx->db->run("DELETE FROM favorites WHERE account_id = ? AND symbol_id = ?", {account, s->id}) == 0) {
          ctx->db->run("INSERT INTO favorites(account_id, symbol_id, created_at) VALUES(?, ?, ?)",
                       {account, s->id, now_ms()});
          now_fav = true;
        }
      });
      return Response::data({{"isFavorite", now_fav},
                             {"symbolId", s->id},
                             {"message", s->code + (now_fav ? " added to favorites" : " removed from favorites")}});
    });

    app.get("/md/symbols/{id}", [ctx](Request& req) {
      const auto* s = ctx->symbols->by_id(req.param_int("id"));
      if (!s) throw net::not_found("Unknown symbol");
      return Response::data(s->to_json());
    });

    app.get("/admin/spreads", [ctx](Request& req) {
      json out = json::array();
      // The account comes from the token, despite the admin path, so a caller gets only the
      // spreads of its own account.
      for (const auto& s : ctx->accounts->spreads(req.account_id())) out.push_back(s.to_json());
      return Response::data(out);
    });

    app.get("/md/candles/snapshot", [ctx](Request& req) {
      const engine::SymbolSpec* s = nullptr;
      const Fields q = net::fields(req.query);
      // symbol_id wins over symbol: an id that matches nothing ends in a 404 even when a known
      // symbol code is given too.
      if (auto id = q.integer("symbol_id")) s = ctx->symbols->by_id(*id);
      else if (auto code = req.query.get("symbol"); code && !code->empty()) s = ctx->symbols->by_code(*code);
      else throw net::bad_request("Query parameter 'symbol_id' is required", "REQUIRED_FIELD");
      if (!s) throw net::not_found("Unknown symbol");
      auto tf_text = req.query.get("timeframe").value_or("");
      auto tf = engine::timeframe_index(tf_text);
      if (!tf) throw net::bad_request("timeframe must be one of 1m, 5m, 15m, 30m, 1h, 4h, 1d, 1w");
      std::int64_t limit = q.integer("limit").value_or(1000);
      if (limit < 1 || limit > 5000) throw net::bad_request("limit must be from 1 to 5000");
      std::optional<std::int64_t> before;
      // An empty "before" counts as absent and leaves the snapshot without a time bound; text that
      // does not parse is refused, not ignored.
      if (auto b = req.query.get("before"); b && !b->empty()) {
        before = parse_time_ms(*b);
        if (!before) throw net::bad_request("before must be epoch milliseconds or an ISO 8601 date-time");
      }
      auto page = ctx->candles->snapshot(s->id, *tf, static_cast<std::size_t>(limit), before);
      json bars = json::array();
      for (const auto& b : page->bars) bars.push_back(b.raw_json());
      // The first bar is given as the oldest, which relies on the snapshot being ordered oldest
      // first. An empty page gives null, because front() on an empty vector is undefined.
      json meta{{"has_more", page->has_more},
                {"oldest_timestamp", page->bars.empty() ? json(nullptr) : json(page->bars.front().ts)},
                {"count", page->bars.size()}};
      return Response::data({{"data", bars}, {"meta", meta}, {"symbol", s->code}, {"timeframe", tf_text}});
    });
  }

 private:
  // q must already be lowercase, since only the symbol's own texts are lowered here: "eur" finds a
  // code "EURUSD", while "EUR" would find nothing.
  static bool matches(const engine::SymbolSpec& s, const std::string& q) {
    if (q.empty()) return true;
    return lower(s.code).find(q) != std::string::npos || lower(s.display_name).find(q) != std::string::npos ||
           lower(s.description).find(q) != std::string::npos;
  }

  // {accountId} of the path must be the token's own account.
  static std::int64_t path_account(Request& req) {
    // An id that is not a positive number is answered as unknown, another account's id as
    // forbidden. Both throw, so handlers that call this first do no database work for them.
    auto id = parse_int(req.param("accountId"));
    if (!id || *id <= 0) throw net::not_found("Unknown account");
    if (*id != req.account_id()) throw net::forbidden();
    return *id;
  }

  // An account named in the query must be the token's own; absent means own.
  static std::int64_t own_account(Request& req, const char* key) {
    // The result is the token's account in either case; the query value is only compared with it
    // and cannot select another one.
    auto id = net::fields(req.query).integer(key);
    if (id && *id != req.account_id()) throw net::forbidden();
    return req.account_id();
  }

  static std::vector<std::int64_t> favourite_ids(Context& c, std::int64_t account) {
    std::vector<std::int64_t> ids;
    // Oldest favourite first; symbol_id settles ties between rows added in the same millisecond,
    // so the order stays the same from call to call.
    for (auto& r : c.db->query("SELECT symbol_id FROM favorites WHERE account_id = ? ORDER BY created_at, symbol_id",
                               {account}))
      ids.push_back(r.i(0));
    return ids;
  }

  static json item(const engine::SymbolSpec& s, const std::vector<std::int64_t>& favs) {
    json j = s.search_item();
    // A default symbol counts as a favourite without a row in the table, so favs need not contain
    // it.
    bool fav = s.is_default || std::find(favs.begin(), favs.end(), s.id) != favs.end();
    j["isFavorite"] = fav;
    j["isDefaultFavorite"] = s.is_default;
    j["name"] = s.display_name;
    j["groupPath"] = s.group_path;
    return j;
  }

  // Default symbols come first in catalog order, then the account's own in the order they were
  // added. The is_default test in the second loop keeps a default symbol that also has a row from
  // being listed twice, and ids the catalog does not know are skipped.
  static json favourites(Context& c, std::int64_t account) {
    auto favs = favourite_ids(c, account);
    json out = json::array();
    for (const auto& s : c.symbols->all())
      if (s.is_default) out.push_back(item(s, favs));
    for (auto id : favs)
      if (const auto* s = c.symbols->by_id(id); s && !s->is_default) out.push_back(item(*s, favs));
    return out;
  }
};
}  // namespace

std::unique_ptr<Module> make_market_module() { return std::make_unique<MarketModule>(); }

}  // namespace ts::api
