#pragma once
#include <memory>
#include <string>
#include <vector>

#include "api/context.hpp"

namespace ts::api {

// A domain of the server: its tables, its routes, its topics and what it runs.
// Order of calls: migrate -> seed (empty or reset database) -> routes -> start;
// reset (test control) -> migrate -> seed again; stop at exit.
class Module {
 public:
  virtual ~Module() = default;
  virtual std::string name() const = 0;
  virtual void migrate(Context&) {}
  virtual void seed(Context&) {}
  // Routes (ctx.router.api() for "/app/...", ctx.router.control() with
  // RouteOptions{.control = true} for test control) and topic rules (ctx.hub).
  virtual void routes(Context&) = 0;
  virtual void start(Context&) {}
  // Drop in-memory state; the database has been wiped and is migrated and
  // seeded again right after.
  virtual void reset(Context&) {}
  virtual void stop(Context&) {}
};

// Every module of the server, in start order (src/api/modules.cpp).
std::vector<std::unique_ptr<Module>> make_modules();

}  // namespace ts::api
