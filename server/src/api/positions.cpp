// Position routes: open list, detail, close (partial), close-all, SL/TP,
// trailing stop; closed-position history and the trading report, and the
// test-control route that fills that history.
#include "api/trading.hpp"

namespace ts::api {

// As with the order routes, svc.engine must exist before this call and outlive the routes, because
// the handlers keep the raw pointer. The permission, the query and the engine call follow in that
// order, except in the test-control route, which has no permission step.
void add_position_routes(Context& ctx, TradingService& svc) {
  auto app = ctx.router.api();
  auto* eng = svc.engine.get();
  Context* c = &ctx;
  using net::Request;
  using net::Response;

  app.get("/positions", [c, eng](Request& req) {
    require_permission(*c, req, "read", "positions");
    const auto& q = engine_query(req);
    return engine_call([&] { return Response::data(eng->list_positions(req.account_id(), q)); });
  });
  // Reading needs a permission by subject: "positions" for the open list and detail, "history"
  // here, and "reports" for both report routes.
  app.get("/positions/history", [c, eng](Request& req) {
    require_permission(*c, req, "read", "history");
    const auto& q = engine_query(req);
    return engine_call([&] { return Response::data(eng->history(req.account_id(), q)); });
  });
  app.get("/positions/report", [c, eng](Request& req) {
    require_permission(*c, req, "read", "reports");
    const auto& q = engine_query(req);
    return engine_call([&] { return Response::data(eng->report(req.account_id(), q)); });
  });
  app.get("/positions/report/trades", [c, eng](Request& req) {
    require_permission(*c, req, "read", "reports");
    const auto& q = engine_query(req);
    return engine_call([&] { return Response::data(eng->report_trades(req.account_id(), q)); });
  });
  // Test control: closed positions written straight into an account's history.
  ctx.router.control().post("/closed-positions", [eng](Request& req) {
    // The route runs without auth, so there is no token to take the account from and the body has
    // to name it.
    auto account = net::fields(req.body()).integer("account_id");
    if (!account) throw net::bad_request("account_id is required", "REQUIRED_FIELD");
    return engine_call([&] { return Response::data(eng->record_closed(*account, req.body())); });
  }, net::RouteOptions{.auth = false, .control = true});
  app.get("/positions/{id}", [c, eng](Request& req) {
    require_permission(*c, req, "read", "positions");
    engine_query(req);
    return engine_call([&] { return Response::data(eng->get_position(req.account_id(), req.param_int("id"))); });
  });
  // A partial update of the protective prices (chart drags send one field).
  auto sltp = [c, eng](const char* param) {
    // Builds a handler for one name of the path parameter. param is kept as a bare pointer, so it
    // must outlive the routes; the string literals passed below do.
    return [c, eng, param](Request& req) {
      require_permission(*c, req, "update", "positions");
      engine_query(req);
      return engine_call(
          [&] { return Response::data_text(eng->update_sltp(req.account_id(), req.param_int(param), req.body())); });
    };
  };
  // Both paths lead to the same engine call and differ only in what the id is called in the path.
  app.patch("/positions/{id}", sltp("id"));
  app.patch("/positions/{positionId}/sltp", sltp("positionId"));
  app.put("/positions/{positionId}/trailing-stop", [c, eng](Request& req) {
    require_permission(*c, req, "update", "positions");
    engine_query(req);
    return engine_call([&] {
      return Response::data_text(eng->update_trailing(req.account_id(), req.param_int("positionId"), req.body()));
    });
  });
  app.post("/positions/close-all", [c, eng](Request& req) {
    require_permission(*c, req, "update", "positions");
    const auto& q = engine_query(req);
    return engine_call([&] {
      // The body may be absent and serves only this account check, while the engine gets its
      // options from the query. The check must come first, because close_all() then acts on the
      // token's account.
      trading::check_own_account(req.account_id(), body_or_empty(req));
      return Response::data_text(eng->close_all(req.account_id(), q));
    });
  });
  app.post("/positions/{positionId}/close", [c, eng](Request& req) {
    // Closing counts as an update of positions, unlike cancelling an order, which asks for
    // "delete".
    require_permission(*c, req, "update", "positions");
    engine_query(req);
    return engine_call([&] {
      // body_or_empty() lets a request come without a body, so a caller need not send one to close
      // a position.
      return Response::data_text(eng->close_position(req.account_id(), req.param_int("positionId"), body_or_empty(req)));
    });
  });
}

}  // namespace ts::api
