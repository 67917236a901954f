// Simulator routes: sessions, their life cycle, speed, orders and positions,
// trades and metrics; events go out on "simulator:<sessionId>", the events of
// one playback step as one push whose data is their list.
#include <iostream>

#include "api/modules.hpp"
#include "api/trading.hpp"
#include "base/time.hpp"
#include "engine/simulator/simulator.hpp"
#include "engine/trading/requests.hpp"
#include "net/http.hpp"

namespace ts::api {
namespace {

using net::Request;
using net::Response;

// Runs a route's body and rethrows the simulator's and the trading engine's refusals as one kind
// of ApiError. The status is kept as it is and only picks the code: 409 gives CONFLICT, while a
// status outside the four listed still goes out unchanged, with BAD_REQUEST beside it. Other
// exceptions pass through untouched.
template <class F>
Response sim_call(F&& f) {
  auto refused = [](int status, const char* what, const json& errors) {
    const char* code = status == 422   ? "VALIDATION_ERROR"
                       : status == 404 ? "NOT_FOUND"
                       : status == 409 ? "CONFLICT"
                       : status == 429 ? "TOO_MANY_SESSIONS"
                                       : "BAD_REQUEST";
    // An empty fault list is sent as null, so a client sees either real details or none.
    return net::ApiError(status, code, what, errors.empty() ? json(nullptr) : errors);
  };
  try {
    return f();
  } catch (const sim::SimError& e) {
    throw refused(e.status, e.what(), e.errors);
  } catch (const trading::EngineError& e) {
    throw refused(e.status, e.what(), e.errors);
  }
}

// Checks the role's permission only. Which sessions the account may touch is a separate question,
// which is why the handlers also pass the account id to the simulator along with the session id.
void require(Context& ctx, const Request& req, const char* action) {
  if (!ctx.accounts->can(req.account_id(), action, "simulator"))
    throw net::forbidden(std::string("This account may not ") + action + " simulator sessions");
}

// Owns the simulator and the market it reads. routes() builds both, so it has to run before
// start(), reset() or stop(), which use the pointers without a check.
class SimulatorModule final : public Module {
 public:
  std::string name() const override { return "simulator"; }

  void routes(Context& ctx) override {
    Context* c = &ctx;
    // Gives the simulator its history. The snapshot is asked for everything up to `to` with no
    // limit on the count, and the lower bound is applied here, so bars older than `from` are read
    // and then dropped. A missing page gives an empty list, not an error.
    auto bars = [c](int64_t symbol_id, std::size_t tf, int64_t from, int64_t to) {
      std::vector<engine::Bar> out;
      auto page = c->candles->snapshot(symbol_id, tf, SIZE_MAX, to);
      if (!page) return out;
      for (auto& b : page->bars)
        if (b.ts >= from) out.push_back(b);
      return out;
    };
    // These callbacks hold the context by pointer and are kept by the simulator, so the context
    // must outlive it.
    auto publish = [c](const std::string& topic, const json& events) { c->hub.publish(topic, events); };
    // The market comes first because the simulator is built on a reference to it.
    live_ = std::make_unique<CoreMarket>(ctx);
    sim_ = std::make_unique<sim::Simulator>(*live_, bars, publish, [] { return now_ms(); });
    auto* sim = sim_.get();
    // A topic is open only to the account that owns the session named after the prefix. For
    // "simulator:abc" the owner of "abc" is compared with the subscribing account.
    ctx.hub.add_rule("simulator:", {.allow = [sim](std::int64_t account, std::string_view rest) {
                                      return sim->owner(std::string(rest)) == account;
                                    }});

    auto app = ctx.router.api();
    app.get("/simulator/sessions", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] {
        const Fields q = trading::fields(req.query);
        auto mode = req.query.get("mode");
        // "?mode=" with nothing after it counts as no filter, the same as leaving the parameter
        // out.
        if (mode && mode->empty()) mode.reset();
        return Response::data(
            sim->list(req.account_id(), q.integer("limit").value_or(50), q.integer("offset").value_or(0), mode));
      });
    });
    app.post("/simulator/sessions", [c, sim](Request& req) {
      require(*c, req, "create");
      auto res = sim_call([&] { return Response::data(sim->create(req.account_id(), body_or_empty(req))); });
      // Reached only when the session was created, since sim_call leaves by an exception on a
      // refusal.
      res.status = 201;
      return res;
    });
    app.get("/simulator/sessions/{id}", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->get(req.account_id(), req.param("id"))); });
    });
    app.del("/simulator/sessions/{id}", [c, sim](Request& req) {
      require(*c, req, "delete");
      return sim_call([&] { return Response::data(sim->remove(req.account_id(), req.param("id"))); });
    });
    using Action = json (sim::Simulator::*)(int64_t, const std::string&);
    // The four life cycle calls share one signature, so a table of member pointers registers them
    // all. The entry "run" becomes POST /simulator/sessions/{id}/run. A new action with the same
    // signature needs only a line here.
    const std::pair<const char*, Action> actions[] = {{"run", &sim::Simulator::run},
                                                      {"pause", &sim::Simulator::pause},
                                                      {"resume", &sim::Simulator::resume},
                                                      {"stop", &sim::Simulator::stop}};
    for (auto [name, fn] : actions) {
      // `fn` is captured by value because the table is a local of routes() and is gone by the time
      // a request arrives.
      app.post(std::string("/simulator/sessions/{id}/") + name, [c, sim, fn](Request& req) {
        require(*c, req, "update");
        return sim_call([&] { return Response::data((sim->*fn)(req.account_id(), req.param("id"))); });
      });
    }
    app.get("/simulator/sessions/{id}/speed", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->speed(req.account_id(), req.param("id"))); });
    });
    app.put("/simulator/sessions/{id}/speed", [c, sim](Request& req) {
      require(*c, req, "update");
      return sim_call([&] { return Response::data(sim->set_speed(req.account_id(), req.param("id"), body_or_empty(req))); });
    });
    // An order needs the "create" permission, although it goes into a session that already exists.
    app.post("/simulator/sessions/{id}/orders", [c, sim](Request& req) {
      require(*c, req, "create");
      return sim_call([&] { return Response::data(sim->place_order(req.account_id(), req.param("id"), body_or_empty(req))); });
    });
    app.get("/simulator/sessions/{id}/orders", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->orders(req.account_id(), req.param("id"))); });
    });
    app.get("/simulator/sessions/{id}/positions", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->positions(req.account_id(), req.param("id"))); });
    });
    app.put("/simulator/sessions/{id}/positions/{positionId}", [c, sim](Request& req) {
      require(*c, req, "update");
      return sim_call([&] {
        return Response::data(
            sim->modify_position(req.account_id(), req.param("id"), req.param("positionId"), body_or_empty(req)));
      });
    });
    app.del("/simulator/sessions/{id}/positions/{positionId}", [c, sim](Request& req) {
      // Closing a position asks for "update", not "delete": it changes a session, and "delete" is
      // kept for removing the session itself.
      require(*c, req, "update");
      return sim_call([&] {
        return Response::data(sim->close_position(req.account_id(), req.param("id"), req.param("positionId")));
      });
    });
    app.get("/simulator/sessions/{id}/trades", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->trades(req.account_id(), req.param("id"))); });
    });
    app.get("/simulator/sessions/{id}/metrics", [c, sim](Request& req) {
      require(*c, req, "read");
      return sim_call([&] { return Response::data(sim->metrics(req.account_id(), req.param("id"))); });
    });
  }

  void start(Context&) override { sim_->start(); }
  // Besides the simulator's own state this drops the cached spreads; otherwise later sessions
  // would go on using the values read before the reset.
  void reset(Context&) override {
    sim_->reset();
    live_->forget();
  }
  // Shuts the simulator down but does not free it, as the route handlers and the hub rule still
  // hold a raw pointer to it.
  void stop(Context&) override { sim_->shutdown(); }

 private:
  // Must stay declared before sim_. Members are destroyed in reverse order, so the simulator goes
  // first and never outlives the market it refers to.
  std::unique_ptr<CoreMarket> live_;
  std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace

std::unique_ptr<Module> make_simulator_module() { return std::make_unique<SimulatorModule>(); }

}  // namespace ts::api
