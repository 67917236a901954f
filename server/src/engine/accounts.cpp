/*
 * Stores accounts with their passwords, sessions, roles, groups and spread markups, and slows down
 * repeated login failures. A login goes from check_password to issue_token; later requests hand
 * the token to resolve, which finds the session by the token's hash. Permissions come from a fixed
 * table keyed by the roles stored with the account. Revocations that the database cannot take are
 * held in memory, where session() consults them before any row, until save_revocations writes
 * them. The tables made by migrate must exist before seed or any other query runs.
 */
#include "engine/accounts.hpp"

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/trading/pricing.hpp"

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace ts::engine {

namespace {
// Two lower-case digits per byte, high half first: byte 175 gives "af". Session lookups compare
// this text, so its case must not change.
std::string to_hex(const unsigned char* p, std::size_t n) {
  static const char* h = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(h[p[i] >> 4]);
    s.push_back(h[p[i] & 15]);
  }
  return s;
}

// Reads stored salts and digests two characters at a time: "0aff" gives the bytes 10 and 255.
std::string from_hex(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16)));
  return out;
}

// Argon2id at the lowest cost recommended for interactive logins (t=2, 19 MiB).
constexpr unsigned long long kArgonOps = 2;
// In bytes: 19 * 1,048,576 = 19,922,944. password_needs_rehash compares stored hashes with this
// and kArgonOps, so changing either has each account rehashed at its next successful login.
constexpr std::size_t kArgonMemory = 19u << 20;

// Maps a role to its (action, object) pairs, built once on first use. A role missing from the map
// grants nothing, since both readers skip it.
const std::map<std::string, std::vector<std::pair<std::string, std::string>>>& role_permissions() {
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> m = [] {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> r;
    const char* read_objects[] = {"account", "symbols", "candles", "spreads", "orders", "positions",
                                  "history", "reports", "alerts",  "favorites", "chart_templates", "simulator"};
    for (auto o : read_objects) {
      r["viewer"].emplace_back("read", o);
      r["trader"].emplace_back("read", o);
    }
    const char* write_objects[] = {"orders", "positions", "alerts", "chart_templates", "simulator"};
    // Five objects times three actions add 15 pairs to the trader's 12 reads. Favorites get only
    // an update right below, with no create or delete.
    for (auto o : write_objects)
      for (auto a : {"create", "update", "delete"}) r["trader"].emplace_back(a, o);
    r["trader"].emplace_back("update", "favorites");
    r["trader"].emplace_back("trade", "orders");
    r["trader"].emplace_back("use", "ai");
    r["trader"].emplace_back("use", "bots");
    return r;
  }();
  return m;
}

// Empty items are dropped but spaces are kept, so a role stored as " viewer" after a comma would
// match no entry in role_permissions.
std::vector<std::string> split_roles(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t c = s.find(',', pos);
    if (c == std::string::npos) c = s.size();
    if (c > pos) out.push_back(s.substr(pos, c - pos));
    pos = c + 1;
  }
  return out;
}

// One row of the demo data. `spreads` decides whether the account is given the kStandardSpreads
// markups; without it the account has no rows in account_spreads.
struct SeedAccount {
  std::int64_t id;
  const char* number;
  const char* first;
  const char* last;
  const char* email;
  double balance;
  std::int64_t leverage;
  const char* roles;
  std::int64_t group;
  bool spreads;
};
// Ids are fixed and numbers follow the 10000 + id rule of create_demo, so in a freshly seeded
// database the next account becomes 10004.
const SeedAccount kSeedAccounts[] = {
    {1, "10001", "Ana", "Demo", "ana.demo@example.com", 10000, 100, "trader", 1, true},
    {2, "10002", "Bruno", "Demo", "bruno.demo@example.com", 25000, 200, "trader", 2, false},
    {3, "10003", "Carla", "Viewer", "carla.viewer@example.com", 5000, 50, "viewer", 1, true},
};

// Standard demo spreads in points, bid share 50 %: the markup over the
// liquidity provider's spread, so a standard account quotes what retail
// brokers do (EURUSD about 1.4 pips in all).
const std::pair<const char*, double> kStandardSpreads[] = {
    {"EURUSD", 0.6}, {"GBPUSD", 0.8}, {"USDJPY", 0.6}, {"EURJPY", 0.8}, {"GBPJPY", 1.2}, {"XAUUSD", 30},
};
}  // namespace

// Unpadded URL-safe base64 over random bytes: 32 bytes are 256 bits, giving 42 full characters
// plus one for the last 4 bits, 43 in all. It throws when the generator fails, so a predictable
// token is not handed out.
std::string random_token(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) throw std::runtime_error("no randomness available");
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : buf) {
    // Old bits fall off the top of the 32-bit accumulator without harm: at most 5 are pending when
    // a byte arrives, so no more than 13 are in use.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(a[(acc >> bits) & 63]);
    }
  }
  // The remaining 2 or 4 bits are moved to the high end of a last character and filled with zeros.
  if (bits > 0) out.push_back(a[(acc << (6 - bits)) & 63]);
  return out;
}

namespace {

// Hashes from before Argon2id: verified, then replaced at the next login.
bool verify_pbkdf2(const std::string& password, const std::string& stored) {
  // The stored form is pbkdf2$rounds$salt$digest, with salt and digest in hex. A missing separator
  // makes a later search start from the beginning again, which does not matter because the next
  // line rejects the text.
  auto p1 = stored.find('$'), p2 = stored.find('$', p1 + 1), p3 = stored.find('$', p2 + 1);
  if (p1 == std::string::npos || p2 == std::string::npos || p3 == std::string::npos) return false;
  auto rounds = parse_int(stored.substr(p1 + 1, p2 - p1 - 1));
  // The upper bound keeps a damaged record from tying up a login, and makes the later cast to int
  // fit.
  if (!rounds || *rounds < 1 || *rounds > 10'000'000) return false;
  std::string salt = from_hex(stored.substr(p2 + 1, p3 - p2 - 1));
  std::string want = from_hex(stored.substr(p3 + 1));
  // The stored digest sets the length to derive, so both buffers compare over the same number of
  // bytes.
  std::string got(want.size(), '\0');
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                    static_cast<int>(*rounds), EVP_sha256(), static_cast<int>(got.size()),
                    reinterpret_cast<unsigned char*>(got.data()));
  // An empty digest must fail: comparing zero bytes would match whatever the password.
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  return !want.empty() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
}

}  // namespace

std::string hash_password(const std::string& password) {
  // sodium_init returns 1 when the library is already running, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kArgonOps, kArgonMemory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("out of memory hashing a password");
  // The text carries the algorithm, the costs and a random salt, so no other column is needed to
  // verify it, and hashing the same password twice gives different texts.
  return out;
}

bool verify_password(const std::string& password, const std::string& stored) {
  // The prefix alone picks the scheme; anything else is handed to libsodium, which reads its
  // parameters from the text.
  if (stored.rfind("pbkdf2$", 0) == 0) return verify_pbkdf2(password, stored);
  if (sodium_init() < 0) return false;
  return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

bool password_needs_rehash(const std::string& stored) {
  if (stored.rfind("pbkdf2$", 0) == 0) return true;
  // The result is nonzero for other cost settings and also for a text libsodium cannot parse.
  return crypto_pwhash_str_needs_rehash(stored.c_str(), kArgonOps, kArgonMemory) != 0;
}

// The number goes out twice, as "number" and "login". Password hashes are not among the members,
// and row_to_account does not load them either.
json Account::to_json() const {
  return json{{"id", id},
              {"number", number},
              {"login", number},
              {"account_type", account_type},
              {"first_name", first_name},
              {"last_name", last_name},
              {"email", email},
              {"phone", phone},
              {"balance", balance},
              {"leverage", leverage},
              {"currency", currency},
              {"state", state},
              {"group_id", group_id},
              {"country_id", country_id},
              {"roles", roles},
              {"created_at", created_at}};
}

// The table holds only the points and the balance share; the raw spread is computed here from the
// symbol's pip_value.
json AccountSpread::to_json() const {
  return json{{"symbol", symbol},
              {"symbol_id", symbol_id},
              {"spread_real_points", points},
              {"spread_real_raw", points * trading::pip_value(symbol)},
              {"spread_balance", balance_pct}};
}

// Zero means an attempt may go ahead now; otherwise the milliseconds left. Reading does not count
// as an attempt: callers report the outcome through failed or succeeded.
std::int64_t LoginThrottle::wait_ms(const std::string& key, std::int64_t now) const {
  std::lock_guard lk(mu_);
  auto it = entries_.find(key);
  return it == entries_.end() || it->second.until_ms <= now ? 0 : it->second.until_ms - now;
}

void LoginThrottle::failed(const std::string& key, std::int64_t now) {
  std::lock_guard lk(mu_);
  // Keys quiet for a lock-out's length are forgotten, so the map stays small.
  if (entries_.size() > 10'000)
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.last_ms > kLockoutMs; });
  Entry& e = entries_[key];
  // A quiet spell longer than the lock-out starts the count afresh. The purge above uses the same
  // test and until_ms is at most last_ms + kLockoutMs, so purging drops no wait still running.
  if (now - e.last_ms > kLockoutMs) e.failures = 0;
  ++e.failures;
  e.last_ms = now;
  const int over = e.failures - free_;
  if (over < 0) return;
  // The wait doubles with each failure from the free_-th on: with free_ at 5, the fifth costs 1 s,
  // the sixth 2 s and the eighth 8 s, capped at kLockoutMs. From ten over, the cap is used
  // directly, which keeps the shift small.
  e.until_ms = now + (over < 10 ? std::min<std::int64_t>(1000LL << over, kLockoutMs) : kLockoutMs);
}

void LoginThrottle::succeeded(const std::string& key) {
  std::lock_guard lk(mu_);
  entries_.erase(key);
}

void LoginThrottle::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
}

AccountStore::AccountStore(Db& db, const SymbolCatalog& symbols, std::string demo_password)
    : db_(db), symbols_(symbols), demo_password_(std::move(demo_password)) {}

// The second script alters a table the first creates, so their order matters. It copies created_at
// into last_used because the default of 0 would make existing sessions look idle since 1970.
void AccountStore::migrate() {
  db_.migrate("accounts", {
      R"(CREATE TABLE trading_groups (
           id INTEGER PRIMARY KEY, name TEXT NOT NULL, sort_order INTEGER NOT NULL DEFAULT 0,
           parent_id INTEGER, is_demo INTEGER NOT NULL DEFAULT 0);
         CREATE TABLE accounts (
           id INTEGER PRIMARY KEY AUTOINCREMENT, number TEXT NOT NULL UNIQUE, account_type TEXT NOT NULL,
           first_name TEXT NOT NULL, last_name TEXT NOT NULL, email TEXT NOT NULL DEFAULT '',
           phone TEXT NOT NULL DEFAULT '', balance REAL NOT NULL, leverage INTEGER NOT NULL,
           currency TEXT NOT NULL DEFAULT 'USD', state TEXT NOT NULL DEFAULT 'active',
           group_id INTEGER, country_id INTEGER NOT NULL DEFAULT 0, roles TEXT NOT NULL,
           password_hash TEXT NOT NULL, investor_hash TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL);
         CREATE TABLE sessions (
           token_hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
           created_at INTEGER NOT NULL, meta TEXT NOT NULL DEFAULT '{}');
         CREATE INDEX sessions_account ON sessions(account_id);
         CREATE TABLE account_spreads (
           account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE, symbol_id INTEGER NOT NULL,
           points REAL NOT NULL, balance_pct REAL NOT NULL DEFAULT 50, PRIMARY KEY(account_id, symbol_id));)",
      R"(ALTER TABLE sessions ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;
         UPDATE sessions SET last_used = created_at;)",
  });
}

void AccountStore::seed() {
  db_.transaction([&] {
    // A single existing account of whatever kind stops the seeding, so a restart leaves balances
    // and passwords alone. The test sits inside the transaction together with the inserts it
    // guards.
    if (db_.one("SELECT 1 FROM accounts LIMIT 1")) return;
    db_.run("INSERT INTO trading_groups(id, name, sort_order, parent_id, is_demo) VALUES "
            "(1, 'Demo Standard', 1, NULL, 1), (2, 'Demo Raw Spread', 2, NULL, 1), (3, 'Live', 3, NULL, 0)");
    std::int64_t t = now_ms();
    for (const auto& a : kSeedAccounts) {
      db_.run("INSERT INTO accounts(id, number, account_type, first_name, last_name, email, balance, leverage, "
              "group_id, roles, password_hash, created_at) VALUES(?, ?, 'demo', ?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {a.id, a.number, a.first, a.last, a.email, a.balance, a.leverage, a.group, a.roles,
               hash_password(demo_password_), t});
      // Markups are stored by symbol id, so the catalog must be filled before seeding; codes it
      // does not know are skipped.
      if (a.spreads)
        for (auto& [code, pts] : kStandardSpreads)
          if (auto s = symbols_.by_code(code))
            db_.run("INSERT INTO account_spreads(account_id, symbol_id, points, balance_pct) VALUES(?, ?, ?, 50)",
                    {a.id, s->id, pts});
    }
  });
}

// Built from the seed table and the configured password without reading the database, so later
// changes to those accounts do not show here.
std::vector<AccountStore::DemoLogin> AccountStore::demo_logins() const {
  std::vector<DemoLogin> out;
  for (const auto& a : kSeedAccounts)
    out.push_back({a.number, demo_password_, std::string(a.first) + " " + a.last, a.roles});
  return out;
}

// The order is a contract with row_to_account, which reads by position: a new column goes at the
// end here and gets the next index there.
static const char* kAccountCols =
    "id, number, account_type, first_name, last_name, email, phone, balance, leverage, currency, state, "
    "group_id, country_id, roles, created_at";

Account AccountStore::row_to_account(const DbRow& r) {
  Account a;
  a.id = r.i(0);
  a.number = r.s(1);
  a.account_type = r.s(2);
  a.first_name = r.s(3);
  a.last_name = r.s(4);
  a.email = r.s(5);
  a.phone = r.s(6);
  a.balance = r.d(7);
  a.leverage = r.i(8);
  a.currency = r.s(9);
  a.state = r.s(10);
  a.group_id = r.i(11);
  a.country_id = r.i(12);
  a.roles = split_roles(r.s(13));
  a.created_at = r.i(14);
  return a;
}

std::optional<Account> AccountStore::get(std::int64_t id) {
  auto r = db_.one(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE id = ?", {id});
  if (!r) return std::nullopt;
  return row_to_account(*r);
}

std::optional<Account> AccountStore::by_number(const std::string& number) {
  auto r = db_.one(std::string("SELECT ") + kAccountCols + " FROM accounts WHERE number = ?", {number});
  if (!r) return std::nullopt;
  return row_to_account(*r);
}

// Looks up the hash, verifies it, upgrades it if outdated, then loads the account. The account's
// state is not examined here; session() is what requires 'active'.
std::optional<Account> AccountStore::check_password(const std::string& number, const std::string& password) {
  auto r = db_.one("SELECT id, password_hash FROM accounts WHERE number = ?", {number});
  // Verify against a dummy hash when the number is unknown so timing says nothing.
  static const std::string dummy = hash_password("not-a-password");
  // Runs before the test for a missing row, because returning early would skip the slow hash and
  // reveal which numbers exist. The dummy is hashed once, on the first call.
  bool ok = verify_password(password, r ? r->s(1) : dummy);
  if (!r || !ok) return std::nullopt;
  // Only a successful login has the plain password at hand, so this is where an older hash can be
  // replaced.
  if (password_needs_rehash(r->s(1)))
    db_.run("UPDATE accounts SET password_hash = ? WHERE id = ?", {hash_password(password), r->i(0)});
  return get(r->i(0));
}

// The number derives from the id, which is known only after the insert, yet the column is unique
// and not null. A random "pending-" text fills it until the update in the same transaction: id 4
// becomes "10004".
Account AccountStore::create_demo(const DemoAccountInput& in) {
  std::int64_t id = 0;
  db_.transaction([&] {
    db_.run("INSERT INTO accounts(number, account_type, first_name, last_name, email, phone, balance, leverage, "
            "group_id, country_id, roles, password_hash, investor_hash, created_at) "
            "VALUES(?, 'demo', ?, ?, ?, ?, ?, ?, ?, ?, 'trader', ?, ?, ?)",
            {"pending-" + random_token(8), in.first_name, in.last_name, in.email, in.phone, in.balance, in.leverage,
             in.group_id, in.country_id, hash_password(in.master_password), hash_password(in.investor_password),
             now_ms()});
    id = db_.last_insert_id();
    db_.run("UPDATE accounts SET number = ? WHERE id = ?", {std::to_string(10000 + id), id});
    // Group 1 is the one seeded as 'Demo Standard'; accounts in other groups start without markup
    // rows.
    if (in.group_id == 1)
      for (auto& [code, pts] : kStandardSpreads)
        if (auto s = symbols_.by_code(code))
          db_.run("INSERT INTO account_spreads(account_id, symbol_id, points, balance_pct) VALUES(?, ?, ?, 50)",
                  {id, s->id, pts});
  });
  return *get(id);
}

// The addition happens in SQL, so no stale balance is written back, and the new value is read in
// the same transaction. An unknown id changes nothing and yields 0.
double AccountStore::adjust_balance(std::int64_t id, double delta) {
  double out = 0;
  db_.transaction([&] {
    db_.run("UPDATE accounts SET balance = balance + ? WHERE id = ?", {delta, id});
    auto r = db_.one("SELECT balance FROM accounts WHERE id = ?", {id});
    out = r ? r->d(0) : 0;
  });
  return out;
}

void AccountStore::set_balance(std::int64_t id, double balance) {
  db_.run("UPDATE accounts SET balance = ? WHERE id = ?", {balance, id});
}

// SHA-256 as 64 hex characters. A fast hash without salt is enough because tokens are 256 random
// bits, and the same token must give the same text to be found by primary key.
std::string AccountStore::hash_token(const std::string& token) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(token.data(), token.size(), md, &n, EVP_sha256(), nullptr);
  return to_hex(md, n);
}

// Stores the hash and returns the token itself, which cannot be recovered from the table later.
// Sessions beyond the policy's count are removed in the same transaction, and their hashes go to
// `revoked` when the caller passes a list.
std::string AccountStore::issue_token(std::int64_t account_id, const json& meta, std::vector<std::string>* revoked) {
  std::string token = random_token(32);
  const std::int64_t now = now_();
  db_.transaction([&] {
    // The replace handler turns invalid UTF-8 in the metadata into replacement characters; by
    // default dump() would throw and the login would fail.
    db_.run("INSERT INTO sessions(token_hash, account_id, created_at, last_used, meta) VALUES(?, ?, ?, ?, ?)",
            {hash_token(token), account_id, now, now, meta.dump(-1, ' ', false, json::error_handler_t::replace)});
    // LIMIT -1 OFFSET n selects everything after the newest n, the new row included: with
    // per_account at 5 and six sessions, the oldest one goes. rowid settles equal timestamps.
    auto old = db_.query("SELECT token_hash FROM sessions WHERE account_id = ? ORDER BY created_at DESC, rowid DESC "
                         "LIMIT -1 OFFSET ?",
                         {account_id, static_cast<std::int64_t>(policy_.per_account)});
    for (auto& r : old) {
      db_.run("DELETE FROM sessions WHERE token_hash = ?", {r.s(0)});
      if (revoked) revoked->push_back(r.s(0));
    }
  });
  return token;
}

// Shared by resolve and session_alive. It reports expiry instead of deleting the row, leaving that
// to resolve; a missing session and one of an inactive account both give nothing.
std::optional<AccountStore::Session> AccountStore::session(const std::string& hash, std::int64_t now) {
  {
    // A held revocation may still have its row in the table, so this check comes first. The inner
    // block releases the lock before the query.
    std::lock_guard lk(revoked_mu_);
    if (unsaved_revoked_.count(hash)) return std::nullopt;
  }
  auto r = db_.one("SELECT s.account_id, s.created_at, s.last_used FROM sessions s JOIN accounts a ON a.id = s.account_id "
                   "WHERE s.token_hash = ? AND a.state = 'active'",
                   {hash});
  if (!r) return std::nullopt;
  const std::int64_t created = r->i(1), used = std::max(r->i(2), created);
  // Either limit ends a session: total age since creation, or time since last use. A session
  // exactly at a limit is still good.
  return Session{r->i(0), now - created > policy_.lifetime_ms || now - used > policy_.idle_ms, used};
}

// Turns a token into its account id and keeps the idle clock going. With idle_ms at 120,000
// last_used is rewritten after more than 30 s; with an hour, after more than 60 s.
std::optional<std::int64_t> AccountStore::resolve(const std::string& token) {
  // Issued tokens have 43 characters, so overlong input is turned away before any hashing or
  // query.
  if (token.empty() || token.size() > 256) return std::nullopt;
  const std::string hash = hash_token(token);
  const std::int64_t now = now_();
  auto s = session(hash, now);
  if (!s) return std::nullopt;
  try {
    if (s->expired) {
      db_.run("DELETE FROM sessions WHERE token_hash = ?", {hash});
      return std::nullopt;
    }
    // The idle clock need not be exact: spare the write on most requests, but
    // write often enough for a short idle time that a token in use never lapses.
    if (now - s->last_used > std::min<std::int64_t>(60'000, policy_.idle_ms / 4))
      db_.run("UPDATE sessions SET last_used = ? WHERE token_hash = ?", {now, hash});
  } catch (const DbUnwritable&) {
    // A full disk still lets a trader read: the write waits for a later request.
  }
  // Reached with an expired session when its delete threw DbUnwritable: the row stays, but the
  // token is refused all the same.
  if (s->expired) return std::nullopt;
  return s->account_id;
}

// Takes the hash, not the token, and leaves last_used untouched, so checking a session does not
// prolong it.
bool AccountStore::session_alive(const std::string& token_hash) {
  auto s = session(token_hash, now_());
  return s && !s->expired;
}

void AccountStore::hold_revoked(const std::vector<std::string>& hashes) {
  std::lock_guard lk(revoked_mu_);
  unsaved_revoked_.insert(hashes.begin(), hashes.end());
}

// Reports the hash of the session it ended, or none if no row matched. When the database cannot be
// written the hash is reported without knowing whether a row existed, and `saved` tells the caller
// that the revocation lives only in memory.
AccountStore::Revoked AccountStore::revoke(const std::string& token) {
  Revoked out;
  const std::string hash = hash_token(token);
  try {
    if (db_.run("DELETE FROM sessions WHERE token_hash = ?", {hash}) > 0) out.hashes.push_back(hash);
  } catch (const DbUnwritable&) {
    out.hashes.push_back(hash);
    out.saved = false;
    hold_revoked(out.hashes);
  }
  return out;
}

AccountStore::Revoked AccountStore::revoke_all(std::int64_t account_id, const std::string& keep) {
  Revoked out;
  const std::string keep_hash = keep.empty() ? std::string{} : hash_token(keep);
  // The hashes are collected before the delete, since afterwards they could no longer be listed.
  // They are also what hold_revoked needs if the delete fails.
  for (auto& r : db_.query("SELECT token_hash FROM sessions WHERE account_id = ?", {account_id}))
    if (r.s(0) != keep_hash) out.hashes.push_back(r.s(0));
  try {
    db_.run("DELETE FROM sessions WHERE account_id = ? AND token_hash <> ?", {account_id, keep_hash});
  } catch (const DbUnwritable&) {
    out.saved = false;
    hold_revoked(out.hashes);
  }
  return out;
}

// Retries the held revocations and returns true once none are left. On a database error they stay
// held, so the sessions remain refused and a later call can try again.
bool AccountStore::save_revocations() {
  std::vector<std::string> pending;
  {
    // Works on a copy so that the lock is not held during database work, which would stall the
    // check in session().
    std::lock_guard lk(revoked_mu_);
    pending.assign(unsaved_revoked_.begin(), unsaved_revoked_.end());
  }
  if (pending.empty()) return true;
  try {
    db_.transaction([&] {
      for (const auto& h : pending) db_.run("DELETE FROM sessions WHERE token_hash = ?", {h});
    });
  } catch (const DbError&) {
    return false;
  }
  std::lock_guard lk(revoked_mu_);
  // Hashes are released only after their rows are gone; the other way round a revoked token would
  // briefly work again. Those added meanwhile stay held, and then the result is false.
  for (const auto& h : pending) unsaved_revoked_.erase(h);
  return unsaved_revoked_.empty();
}

std::vector<std::string> AccountStore::roles(std::int64_t id) {
  auto a = get(id);
  return a ? a->roles : std::vector<std::string>{};
}

// Lists the pairs role by role without merging, so an account that is both trader and viewer gets
// each read right twice.
json AccountStore::permissions(std::int64_t id) {
  json out = json::array();
  for (const auto& role : roles(id)) {
    auto it = role_permissions().find(role);
    if (it == role_permissions().end()) continue;
    for (auto& [action, object] : it->second) out.push_back({{"action", action}, {"object", object}});
  }
  return out;
}

// Denies unless some role holds the exact pair: ("trade", "orders") is true for a trader and false
// for a viewer. An unknown account has no roles and is refused. Roles are read from the database
// on each call, so a change applies at once.
bool AccountStore::can(std::int64_t id, const std::string& action, const std::string& object) {
  for (const auto& role : roles(id)) {
    auto it = role_permissions().find(role);
    if (it == role_permissions().end()) continue;
    for (auto& [a, o] : it->second)
      if (a == action && o == object) return true;
  }
  return false;
}

std::vector<AccountSpread> AccountStore::spreads(std::int64_t account_id) {
  std::vector<AccountSpread> out;
  for (auto& r : db_.query("SELECT symbol_id, points, balance_pct FROM account_spreads WHERE account_id = ? "
                           "ORDER BY symbol_id",
                           {account_id})) {
    const SymbolSpec* s = symbols_.by_id(r.i(0));
    // Markups for symbols no longer in the catalog are left out of the list, though their rows
    // remain.
    if (!s) continue;
    out.push_back({s->id, s->code, r.d(1), r.d(2)});
  }
  return out;
}

// Nothing means either an unknown symbol or no markup for this account; callers cannot tell the
// two apart.
std::optional<AccountSpread> AccountStore::spread(std::int64_t account_id, const std::string& code) {
  const SymbolSpec* s = symbols_.by_code(code);
  if (!s) return std::nullopt;
  auto r = db_.one("SELECT points, balance_pct FROM account_spreads WHERE account_id = ? AND symbol_id = ?",
                   {account_id, s->id});
  if (!r) return std::nullopt;
  return AccountSpread{s->id, s->code, r->d(0), r->d(1)};
}

// A flat list in the shape group_tree uses: "children" is left empty and "children_count" 0 even
// for a group that has some. A missing parent is written as null, not 0.
json AccountStore::groups(bool demo_only) {
  json out = json::array();
  for (auto& r : db_.query(std::string("SELECT id, name, sort_order, parent_id, is_demo FROM trading_groups") +
                           (demo_only ? " WHERE is_demo = 1" : "") + " ORDER BY sort_order, id")) {
    out.push_back({{"id", r.i(0)},
                   {"name", r.s(1)},
                   {"sort_order", r.i(2)},
                   {"parent_id", r.null(3) ? json(nullptr) : json(r.i(3))},
                   {"children", json::array()},
                   {"children_count", 0},
                   {"is_demo", r.i(4) != 0}});
  }
  return out;
}

json AccountStore::group_tree() {
  auto rows = db_.query("SELECT id, name, sort_order, parent_id, is_demo FROM trading_groups ORDER BY sort_order, id");
  // Builds the children of one parent by scanning all rows, then calls itself for each child;
  // std::function gives the lambda a name to call. Starting from null, it reaches only groups
  // whose chain of parents ends at a root, so one with an unknown parent does not appear.
  std::function<json(const json&)> build = [&](const json& parent) {
    json list = json::array();
    for (auto& r : rows) {
      json pid = r.null(3) ? json(nullptr) : json(r.i(3));
      if (pid != parent) continue;
      json g{{"id", r.i(0)}, {"name", r.s(1)}, {"sort_order", r.i(2)}, {"parent_id", pid}, {"is_demo", r.i(4) != 0}};
      g["children"] = build(json(r.i(0)));
      g["children_count"] = g["children"].size();
      list.push_back(std::move(g));
    }
    return list;
  };
  return build(json(nullptr));
}

// Picks from the flat list, so the "children" of the result are empty here too.
std::optional<json> AccountStore::group(std::int64_t id) {
  for (auto& g : groups(false))
    if (g["id"] == id) return g;
  return std::nullopt;
}

// False for a live group and an unknown id alike: of the seeded groups, 1 and 2 pass and 3 does
// not.
bool AccountStore::is_demo_group(std::int64_t id) {
  return db_.one("SELECT 1 FROM trading_groups WHERE id = ? AND is_demo = 1", {id}).has_value();
}

}  // namespace ts::engine
