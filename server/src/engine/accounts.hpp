#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/db.hpp"
#include "engine/symbols.hpp"
#include "engine/trading/types.hpp"
#include "base/json.hpp"
#include "base/time.hpp"

namespace ts::engine {

struct Account {
  std::int64_t id = 0;
  std::string number;  // login number shown to the trader
  std::string account_type = "demo";
  std::string first_name, last_name, email, phone;
  double balance = 0;
  std::int64_t leverage = 100;
  std::string currency = "USD";
  std::string state = "active";
  std::int64_t group_id = 0;
  std::int64_t country_id = 0;
  std::vector<std::string> roles;
  std::int64_t created_at = 0;

  json to_json() const;  // TradingAccount
};

struct AccountSpread {
  std::int64_t symbol_id = 0;
  std::string symbol;
  double points = 0;       // account spread in points (pips of the terminal's pip rule)
  double balance_pct = 50; // share on the bid side, 0..100
  json to_json() const;
  // The spread as the pricing rule (trading::effective_prices) takes it.
  trading::SpreadSetting setting() const { return {points, balance_pct / 100.0}; }
};

struct DemoAccountInput {
  std::string first_name, last_name, email, phone;
  std::string master_password, investor_password;
  double balance = 10000;
  std::int64_t leverage = 100;
  std::int64_t group_id = 0;
  std::int64_t country_id = 0;
};

// Accounts, their session tokens, roles and spreads, and trading groups.
// Tokens are stored hashed; passwords as salted PBKDF2.
// How long a token lives and how many an account may hold.
struct SessionPolicy {
  std::int64_t idle_ms = 7LL * 86'400'000;       // unused this long: expired
  std::int64_t lifetime_ms = 30LL * 86'400'000;  // since sign-in, used or not
  std::size_t per_account = 100;                 // beyond: the oldest are revoked
};

// Failed sign-ins per key (an address, or a login from an address): a few are free, then each
// waits twice as long as the one before, up to a lock-out of 15 minutes.
class LoginThrottle {
 public:
  explicit LoginThrottle(int free_failures) : free_(free_failures) {}
  // Milliseconds the key must still wait; 0 when it may try.
  std::int64_t wait_ms(const std::string& key, std::int64_t now) const;
  void failed(const std::string& key, std::int64_t now);
  void succeeded(const std::string& key);
  void clear();

  static constexpr std::int64_t kLockoutMs = 15 * 60'000;

 private:
  struct Entry {
    int failures = 0;
    std::int64_t last_ms = 0, until_ms = 0;
  };
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  int free_;
};

class AccountStore {
 public:
  AccountStore(Db& db, const SymbolCatalog& symbols, std::string demo_password);

  void migrate();
  void seed();  // the demo traders, groups and spreads (on an empty database)

  std::optional<Account> get(std::int64_t id);
  std::optional<Account> by_number(const std::string& number);
  // The account when the password matches.
  std::optional<Account> check_password(const std::string& number, const std::string& password);
  Account create_demo(const DemoAccountInput& in);

  // Balance changes by the trading engine; returns the new balance.
  double adjust_balance(std::int64_t id, double delta);
  void set_balance(std::int64_t id, double balance);

  // Sessions. Issuing one past the account's limit revokes the oldest; their
  // hashes go to `revoked` when given.
  void set_session_policy(const SessionPolicy& p) { policy_ = p; }
  void set_clock(std::function<std::int64_t()> now) { now_ = std::move(now); }
  std::int64_t now() const { return now_(); }
  std::string issue_token(std::int64_t account_id, const json& meta, std::vector<std::string>* revoked = nullptr);
  // The token's account; refreshing its idle clock is left for later when
  // the storage refuses the write.
  std::optional<std::int64_t> resolve(const std::string& token);
  // Whether the token of this hash still signs in (nothing is written).
  bool session_alive(const std::string& token_hash);

  // The hashes a revocation ended. A revocation holds at once; when the
  // storage refuses it (`saved` false) it is kept in memory until
  // save_revocations() gets it written.
  struct Revoked {
    std::vector<std::string> hashes;
    bool saved = true;
  };
  Revoked revoke(const std::string& token);
  // Every token of the account except `keep` (empty: all).
  Revoked revoke_all(std::int64_t account_id, const std::string& keep = {});
  // Writes the revocations the storage refused before; false while some remain.
  bool save_revocations();
  static std::string hash_token(const std::string& token);

  // Roles and permissions ({action, object}).
  std::vector<std::string> roles(std::int64_t id);
  json permissions(std::int64_t id);
  bool can(std::int64_t id, const std::string& action, const std::string& object);

  // Spreads per account.
  std::vector<AccountSpread> spreads(std::int64_t account_id);
  std::optional<AccountSpread> spread(std::int64_t account_id, const std::string& code);

  // Trading groups {id, name, sort_order, parent_id, children, children_count}.
  json groups(bool demo_only);
  json group_tree();
  std::optional<json> group(std::int64_t id);
  bool is_demo_group(std::int64_t id);

  struct DemoLogin {
    std::string number, password, name, role;
  };
  std::vector<DemoLogin> demo_logins() const;

 private:
  Account row_to_account(const DbRow& r);
  struct Session {
    std::int64_t account_id = 0;
    bool expired = false;
    std::int64_t last_used = 0;
  };
  // The stored session of a token hash not revoked in memory, if any.
  std::optional<Session> session(const std::string& hash, std::int64_t now);
  void hold_revoked(const std::vector<std::string>& hashes);
  Db& db_;
  const SymbolCatalog& symbols_;
  std::string demo_password_;
  SessionPolicy policy_;
  std::function<std::int64_t()> now_ = now_ms;
  std::mutex revoked_mu_;
  std::unordered_set<std::string> unsaved_revoked_;  // token hashes
};

std::string random_token(std::size_t bytes = 32);  // URL-safe base64 of random bytes
std::string hash_password(const std::string& password);
bool verify_password(const std::string& password, const std::string& stored);
bool password_needs_rehash(const std::string& stored);

}  // namespace ts::engine
