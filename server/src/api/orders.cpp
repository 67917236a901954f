// Order routes: place, list (the pending list too), modify, cancel.
#include "api/trading.hpp"

namespace ts::api {

// The handlers share one sequence: check the permission, pass the query through engine_query(),
// then run the engine inside engine_call(). The account comes from the request's token. eng is a
// raw pointer read once here, so svc.engine must be set before this call and must stay the same
// object while the routes are in use.
void add_order_routes(Context& ctx, TradingService& svc) {
  auto app = ctx.router.api();
  auto* eng = svc.engine.get();
  Context* c = &ctx;

  app.post("/orders", [c, eng](net::Request& req) {
    require_permission(*c, req, "create", "orders");
    // The returned query is not needed here; the call is made for its effect alone, before the
    // engine runs.
    engine_query(req);
    return engine_call([&] { return net::Response::data_text(eng->place_order(req.account_id(), req.body())); });
  });
  app.get("/orders", [c, eng](net::Request& req) {
    require_permission(*c, req, "read", "orders");
    const auto& q = engine_query(req);
    return engine_call([&] { return net::Response::data(eng->list_orders(req.account_id(), q)); });
  });
  app.put("/orders/{id}", [c, eng](net::Request& req) {
    require_permission(*c, req, "update", "orders");
    engine_query(req);
    return engine_call(
        [&] { return net::Response::data_text(eng->modify_order(req.account_id(), req.param_int("id"), req.body())); });
  });
  app.del("/orders/{id}", [c, eng](net::Request& req) {
    require_permission(*c, req, "delete", "orders");
    engine_query(req);
    return engine_call([&] { return net::Response::data_text(eng->cancel_order(req.account_id(), req.param_int("id"))); });
  });
}

}  // namespace ts::api
