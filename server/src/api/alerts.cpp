// Price alert routes: list, read, create, partial update, delete, logs.
#include "api/trading.hpp"

namespace ts::api {

// Each handler checks the permission first, then the query, and only then calls the engine. They
// hold raw pointers, so the context and the engine must outlive the router's use of them.
void add_alert_routes(Context& ctx, TradingService& svc) {
  auto app = ctx.router.api();
  auto* eng = svc.engine.get();
  Context* c = &ctx;
  using net::Request;
  using net::Response;

  // {data: [alerts], meta}: the list carries its own paging record.
  app.get("/alerts", [c, eng](Request& req) {
    require_permission(*c, req, "read", "alerts");
    const auto& q = engine_query(req);
    // The path id and the body, where a route has them, are also read inside the lambda, so their
    // errors pass through engine_call too. The captures are references, valid only while the
    // handler runs.
    return engine_call([&] { return Response::data(eng->list_alerts(req.account_id(), q)); });
  });
  app.get("/alerts/logs", [c, eng](Request& req) {
    require_permission(*c, req, "read", "alerts");
    const auto& q = engine_query(req);
    // Passing nullopt for the alert id asks for logs without naming one alert; the route with an
    // id passes that id instead.
    return engine_call([&] { return Response::data(eng->alert_logs(req.account_id(), std::nullopt, q)); });
  });
  app.get("/alerts/{id}", [c, eng](Request& req) {
    require_permission(*c, req, "read", "alerts");
    // Called for its effect on the request; the result is not needed here.
    engine_query(req);
    return engine_call([&] { return Response::data(eng->get_alert(req.account_id(), req.param_int("id"))); });
  });
  app.get("/alerts/{id}/logs", [c, eng](Request& req) {
    require_permission(*c, req, "read", "alerts");
    const auto& q = engine_query(req);
    return engine_call([&] { return Response::data(eng->alert_logs(req.account_id(), req.param_int("id"), q)); });
  });
  app.post("/alerts", [c, eng](Request& req) {
    require_permission(*c, req, "create", "alerts");
    engine_query(req);
    return engine_call([&] { return Response::data(eng->create_alert(req.account_id(), req.body())); });
  });
  app.put("/alerts/{id}", [c, eng](Request& req) {
    require_permission(*c, req, "update", "alerts");
    engine_query(req);
    return engine_call(
        [&] { return Response::data(eng->update_alert(req.account_id(), req.param_int("id"), req.body())); });
  });
  app.del("/alerts/{id}", [c, eng](Request& req) {
    require_permission(*c, req, "delete", "alerts");
    engine_query(req);
    return engine_call([&] { return Response::data(eng->delete_alert(req.account_id(), req.param_int("id"))); });
  });
}

}  // namespace ts::api
