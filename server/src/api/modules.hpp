/*
 * Declares one factory per module, so that make_modules() can build them all without their
 * concrete classes having to appear in a header.
 */
#pragma once
#include <memory>

#include "api/module.hpp"

namespace ts::api {

std::unique_ptr<Module> make_auth_module();
std::unique_ptr<Module> make_accounts_module();
std::unique_ptr<Module> make_market_module();
std::unique_ptr<Module> make_crm_module();
std::unique_ptr<Module> make_trading_module();
std::unique_ptr<Module> make_simulator_module();
std::unique_ptr<Module> make_chart_templates_module();
std::unique_ptr<Module> make_assistant_module();
std::unique_ptr<Module> make_control_module();

}  // namespace ts::api
