/*
 * Calls each module's factory once and returns the instances in one vector that owns them, with
 * auth and accounts first and control last.
 */
#include "api/modules.hpp"

namespace ts::api {

std::vector<std::unique_ptr<Module>> make_modules() {
  std::vector<std::unique_ptr<Module>> m;
  m.push_back(make_auth_module());
  m.push_back(make_accounts_module());
  m.push_back(make_market_module());
  m.push_back(make_crm_module());
  m.push_back(make_trading_module());
  m.push_back(make_simulator_module());
  m.push_back(make_chart_templates_module());
  m.push_back(make_assistant_module());
  m.push_back(make_control_module());
  return m;
}

}  // namespace ts::api
