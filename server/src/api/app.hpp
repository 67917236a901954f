#pragma once
#include <memory>
#include <vector>

#include "api/context.hpp"
#include "api/module.hpp"

namespace ts::api {

// The whole server minus the sockets: tests drive it through
// `ctx().router.dispatch` and the feed's `advance_to`.
class App {
 public:
  explicit App(Config cfg, std::vector<std::unique_ptr<Module>> modules = make_modules());
  ~App();

  Context& ctx() { return ctx_; }
  // Starts the modules' background work (the live feed among it).
  void start_live();
  void stop();
  // Test-control reset: wipes the database, seeds again, restarts the feed.
  void reset();

 private:
  void wire_feed();
  Context ctx_;
  std::vector<std::unique_ptr<Module>> modules_;
  bool live_ = false;
};

}  // namespace ts::api
