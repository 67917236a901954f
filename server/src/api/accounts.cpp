// Account status, account details, demo accounts and trading groups.
#include <cmath>
#include <regex>

#include "api/modules.hpp"

namespace ts::api {

namespace {
using net::Request;
using net::Response;
using net::RouteOptions;

bool valid_email(const std::string& e) {
  static const std::regex re(R"(^[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,}$)");
  // The length test comes first, so the regex does not run on longer text.
  return e.size() <= 254 && std::regex_match(e, re);
}

// Reads a DemoAccountRequest, collecting every problem as {field, message}.
engine::DemoAccountInput read_demo(const json& b, engine::AccountStore& accounts) {
  json errors = json::array();
  // Records a problem and carries on, so one reply can name several bad fields.
  auto fail = [&](const char* f, const std::string& m) { errors.push_back({{"field", f}, {"message", m}}); };
  // Faults that Fields finds join the same list, in place of an exception at the first one.
  const FieldRules rules{.refuse = [&](std::string_view f, std::string_view fault) {
    errors.push_back({{"field", f}, {"message", fault}});
  }};
  const Fields fields(b, rules);
  auto text = [&](const char* f) { return fields.text(f).value_or(""); };
  auto trim = [](std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
    return s;
  };

  engine::DemoAccountInput in;
  in.first_name = trim(text("first_name"));
  in.last_name = trim(text("last_name"));
  in.email = trim(text("email"));
  in.phone = trim(text("phone"));
  // Passwords are not trimmed: leading and trailing spaces are part of them. The limits below
  // count bytes.
  in.master_password = text("master_password");
  in.investor_password = text("investor_password");
  if (in.first_name.empty()) fail("first_name", "First name is required");
  else if (in.first_name.size() > 100) fail("first_name", "First name is too long");
  if (in.last_name.empty()) fail("last_name", "Last name is required");
  else if (in.last_name.size() > 100) fail("last_name", "Last name is too long");
  // Email is optional; only a non-empty one is checked.
  if (!in.email.empty() && !valid_email(in.email)) fail("email", "Invalid email");
  if (in.phone.size() > 40) fail("phone", "Phone is too long");
  if (in.master_password.size() < 6) fail("master_password", "Master password must be at least 6 characters");
  else if (in.master_password.size() > 128) fail("master_password", "Master password is too long");
  if (in.investor_password.size() < 6) fail("investor_password", "Investor password must be at least 6 characters");
  else if (in.investor_password.size() > 128) fail("investor_password", "Investor password is too long");
  // An absent or null state passes, as does "active".
  if (auto st = b.find("state"); st != b.end() && !st->is_null() && *st != "active")
    fail("state", "Only active demo accounts can be created");

  if (auto v = fields.number("leverage")) {
    // A fraction such as 100.5 is refused here, so the cast below drops nothing.
    if (*v != std::floor(*v) || *v < 1 || *v > 1000) fail("leverage", "Leverage must be a whole number from 1 to 1000");
    else in.leverage = static_cast<std::int64_t>(*v);
  }
  if (auto v = fields.number("balance")) {
    // Kept to two decimals: 1000.456 becomes 1000.46.
    if (*v <= 0 || *v > 10'000'000) fail("balance", "Balance must be above 0 and at most 10000000");
    else in.balance = std::round(*v * 100) / 100;
  }
  if (auto v = fields.number("group_id")) {
    // The whole-number test runs first, so the store is not asked about a truncated id.
    if (*v != std::floor(*v) || !accounts.is_demo_group(static_cast<std::int64_t>(*v)))
      fail("group_id", "Unknown demo group");
    else in.group_id = static_cast<std::int64_t>(*v);
  } else if (!b.contains("group_id") || b["group_id"].is_null()) {
    // Reached only for an absent or null group. contains is tested before the lookup because
    // operator[] on a const json needs the key to exist.
    fail("group_id", "Group is required");
  }
  if (auto v = fields.number("country_id")) {
    if (*v != std::floor(*v) || *v < 0 || *v > 100000) fail("country_id", "Unknown country");
    else in.country_id = static_cast<std::int64_t>(*v);
  }
  // Nothing is returned unless the list is empty. The first message also serves as the text of the
  // whole error.
  if (!errors.empty()) throw net::validation_failed(errors, errors[0]["message"].get<std::string>());
  return in;
}

// The handlers keep raw pointers to the context and its account store, so both must outlive the
// routes.
class AccountsModule : public Module {
 public:
  std::string name() const override { return "accounts"; }

  void routes(Context& c) override {
    auto app = c.router.api();
    auto* accounts = c.accounts.get();
    auto* ctx = &c;

    app.get("/accounts/status", [accounts, ctx](Request& req) {
      auto acc = accounts->get(req.account_id());
      // A request may carry the id of an account that the store no longer has; that counts as not
      // signed in.
      if (!acc) throw net::unauthorized();
      return Response::data(ctx->account_status(*acc));
    });

    app.get("/accounts/{id}", [accounts](Request& req) {
      std::int64_t id = req.param_int("id");
      // Compared before the lookup, so another account's id gives the same refusal whether or not
      // it exists.
      if (id != req.account_id()) throw net::forbidden();
      auto acc = accounts->get(id);
      if (!acc) throw net::not_found("Account not found");
      return Response::data(acc->to_json());
    });

    // Own account only: a trader's token lists just itself.
    app.get("/accounts", [accounts](Request& req) {
      auto acc = accounts->get(req.account_id());
      json items = json::array();
      if (acc) {
        auto login = req.query.get("login");
        // An absent or empty login means no filter. Another login gives an empty list with total
        // 0, not an error.
        if (!login || login->empty() || *login == acc->number) items.push_back(acc->to_json());
      }
      return Response::list(items, static_cast<std::int64_t>(items.size()), 1, 10);
    });

    app.post("/accounts", [accounts](Request& req) {
      // The route is open to callers without a session because a demo account is created before
      // there is one. The flag is read from the query, the account data from the body.
      if (net::fields(req.query).flag("demo").value_or(false)) {
        auto in = read_demo(req.body(), *accounts);
        return Response::data(accounts->create_demo(in).to_json(), 201);
      }
      // With auth off for this route, the handler itself tells a caller without an account from
      // one that is signed in but may not do this.
      if (req.account <= 0) throw net::unauthorized();
      throw net::forbidden("Only demo accounts can be created here");
    }, RouteOptions{.auth = false});

    app.get("/trading-groups/demos", [accounts](Request&) { return Response::data(accounts->groups(true)); },
            RouteOptions{.auth = false});
    app.get("/trading-groups/tree", [accounts](Request&) { return Response::data(accounts->group_tree()); });
    app.get("/trading-groups", [accounts](Request&) { return Response::data(accounts->groups(false)); });
    app.get("/trading-groups/{id}", [accounts](Request& req) {
      auto g = accounts->group(req.param_int("id"));
      if (!g) throw net::not_found("Trading group not found");
      return Response::data(*g);
    });
  }
};
}  // namespace

std::unique_ptr<Module> make_accounts_module() { return std::make_unique<AccountsModule>(); }

}  // namespace ts::api
