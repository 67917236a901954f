// Runs under with-keyring.sh: a private session bus, a throw-away home.
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "vault/key_store.hpp"

namespace fs = std::filesystem;

namespace {

// With SECRET_SCHEMA_NONE the schema's name takes part in the match, so this name and the
// attribute must stay the same as those the key store writes; otherwise the counts below would
// miss its items. The null entry ends the attribute list.
const SecretSchema schema = {"com.vavediv.trader.VaultKey",
                             SECRET_SCHEMA_NONE,
                             {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                             0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Clears what an earlier run left and returns a folder that does not exist yet, so the code under
// test has to create it. Each test passes its own name and so shares no key file with another.
fs::path fresh_dir(const char* name) {
  const fs::path dir = fs::path(g_get_user_data_dir()) / name;
  fs::remove_all(dir);
  return dir / "com.vavediv.trader";
}

vault::KeyStoreOptions options_for(const fs::path& data_dir) { return {vault::default_key_file(data_dir)}; }

// libsecret takes the Secret Service's bus name from the environment.
struct NoSecretService {
  // Points libsecret at a bus name that nobody owns. The destructor removes the variable again, so
  // later tests reach the real service.
  NoSecretService() { g_setenv("SECRET_SERVICE_BUS_NAME", "org.example.NoSuchSecretService", TRUE); }
  ~NoSecretService() { g_unsetenv("SECRET_SERVICE_BUS_NAME"); }
};

// The guard lives until the result has been built, so the whole load runs without a service.
vault::KeyStoreResult load_without_service(const vault::KeyStoreOptions& opts) {
  NoSecretService none;
  return vault::load_vault_key(opts);
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  // Keeps the permission bits and drops the file type, so the result compares directly with values
  // such as 0600.
  return st.st_mode & 0777;
}

// Counts the key items, locked ones included. The search does not ask for unlocking, so counting
// leaves a locked keyring locked and raises no prompt. The optional flag reports on the first item
// found and stays untouched when there is none.
int stored_items(bool* locked = nullptr) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  EXPECT_TRUE(service) << (error ? error->message : "");
  // Made without free functions: the table borrows the two literals put into it.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("application"), const_cast<char*>("com.vavediv.trader"));
  GList* items = secret_service_search_sync(service, &schema, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  const int n = static_cast<int>(g_list_length(items));
  if (locked && items) *locked = secret_item_get_locked(SECRET_ITEM(items->data));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attrs);
  g_object_unref(service);
  return n;
}

// The result is ignored, since having nothing to remove is an equally good start.
void clear_items() {
  secret_password_clear_sync(&schema, nullptr, nullptr, "application", "com.vavediv.trader", nullptr);
}

TEST(KeyFile, UsedWhenNoSecretServiceAnswers) {
  const fs::path dir = fresh_dir("no-service");
  const auto opts = options_for(dir);
  const auto first = load_without_service(opts);
  ASSERT_TRUE(first.key.has_value()) << first.reason;
  EXPECT_EQ(first.source, vault::KeySource::key_file);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(mode_of(opts.key_file), 0600u);
  EXPECT_EQ(mode_of(dir), 0700u);
  // The file is the bare key with nothing around it, so its size is exactly the key's.
  EXPECT_EQ(fs::file_size(opts.key_file), vault::key_size);

  const auto again = load_without_service(opts);
  ASSERT_TRUE(again.key.has_value());
  EXPECT_EQ(*again.key, *first.key);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temp left
}

// Five bytes are no whole key. The load reports no source and writes nothing: a new key put in its
// place would change the size checked at the end.
TEST(KeyFile, ADamagedFileGivesNoKeyAndStaysAsItIs) {
  const fs::path dir = fresh_dir("damaged");
  const auto opts = options_for(dir);
  fs::create_directories(dir);
  // The stream is a temporary and closes at the end of this statement, so the bytes are in the
  // file before the load reads it.
  std::ofstream(opts.key_file) << "short";
  const auto r = load_without_service(opts);
  EXPECT_FALSE(r.key.has_value());
  EXPECT_EQ(r.source, vault::KeySource::none);
  EXPECT_EQ(fs::file_size(opts.key_file), 5u);
}

TEST(UnlockedKeyring, CreatesTheKeyOnceAndFindsItAgain) {
  clear_items();
  const fs::path dir = fresh_dir("keyring");
  const auto opts = options_for(dir);
  const auto first = vault::load_vault_key(opts);
  ASSERT_TRUE(first.key.has_value()) << first.reason;
  EXPECT_EQ(first.source, vault::KeySource::secret_service);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(stored_items(), 1);
  // The key is kept in one place: with the keyring in use, no file is written.
  EXPECT_FALSE(fs::exists(opts.key_file));

  const auto again = vault::load_vault_key(opts);
  ASSERT_TRUE(again.key.has_value()) << again.reason;
  EXPECT_EQ(*again.key, *first.key);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(stored_items(), 1);
}

// An existing key file wins over an unlocked keyring, and its key is not copied there. Switching
// to a new keyring key would leave values sealed with the file's key unreadable.
TEST(UnlockedKeyring, KeepsUsingAKeyFileFromAnEarlierLaunch) {
  clear_items();
  const fs::path dir = fresh_dir("earlier-file");
  const auto from_file = load_without_service(options_for(dir));
  ASSERT_TRUE(from_file.key.has_value());

  const auto r = vault::load_vault_key(options_for(dir));
  ASSERT_TRUE(r.key.has_value()) << r.reason;
  EXPECT_EQ(*r.key, *from_file.key);
  EXPECT_EQ(r.source, vault::KeySource::key_file);
  EXPECT_EQ(stored_items(), 0);
}

// Last: the keyring stays locked afterwards.
TEST(UnlockedKeyring, ALockedKeyringGivesNoKeyAndCreatesNothing) {
  clear_items();
  const fs::path dir = fresh_dir("locked");
  const auto opts = options_for(dir);
  // Puts the key into the keyring while it is still unlocked, so that the later load meets an item
  // that exists but cannot be read.
  const auto stored = vault::load_vault_key(opts);
  ASSERT_TRUE(stored.key.has_value()) << stored.reason;

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  ASSERT_TRUE(service);
  // The default collection is the one to lock, as the final check on the stored item confirms.
  SecretCollection* login = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                             SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(login);
  GList* objects = g_list_append(nullptr, login);
  secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  // Frees the list's node alone; the collection in it is released by the next line.
  g_list_free(objects);
  g_object_unref(login);
  g_object_unref(service);

  const auto r = vault::load_vault_key(opts);
  EXPECT_FALSE(r.key.has_value());
  EXPECT_EQ(r.source, vault::KeySource::none);
  EXPECT_FALSE(r.created);
  // A key file written now would be a second key, and by the rule tested above it would win over
  // the keyring's from then on.
  EXPECT_FALSE(fs::exists(opts.key_file));
  bool locked = false;
  // A locked item is still found by its attributes; just its secret is out of reach.
  EXPECT_EQ(stored_items(&locked), 1);
  EXPECT_TRUE(locked);

  // A locked keyring without the item: still nothing created.
  const auto other = vault::load_vault_key(options_for(fresh_dir("locked-empty")));
  EXPECT_FALSE(other.key.has_value());
}

// Unlike a locked keyring, which gives no key, a service without a default keyring leads to the
// key file. The test needs a session of its own kind: where a default keyring is open, the same
// load would report the Secret Service as its source.
TEST(NoDefaultKeyring, FallsBackToTheKeyFileWithoutPrompting) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  // Shows that the service is there, so the fallback below cannot come from a missing one as in
  // the KeyFile tests.
  ASSERT_TRUE(service) << "the Secret Service must answer here: " << (error ? error->message : "");
  g_object_unref(service);
  const fs::path dir = fresh_dir("no-keyring");
  const auto opts = options_for(dir);
  const auto r = vault::load_vault_key(opts);
  ASSERT_TRUE(r.key.has_value()) << r.reason;
  EXPECT_EQ(r.source, vault::KeySource::key_file);
  EXPECT_EQ(mode_of(opts.key_file), 0600u);
}

}  // namespace
