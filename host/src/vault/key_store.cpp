/*
 * Finds the vault key or creates it, trying places in a fixed order. load_vault_key searches the
 * Secret Service, then looks for a key file, and only when both hold nothing stores a new key in
 * the default keyring. With no service or no default keyring, from_key_file reads or creates the
 * file instead. A lock, a failed lookup or an unusable file ends the search without a key, because
 * a new key could not open what an existing one sealed.
 */
#include "vault/key_store.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vault {
namespace {

// With no flags set, libsecret matches the schema name as well as the attribute, so changing
// either would leave stored keys unfound.
const SecretSchema key_schema = {
    "com.vavediv.trader.VaultKey",
    SECRET_SCHEMA_NONE,
    {{"application", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
constexpr const char* application_id = "com.vavediv.trader";

// unique_ptr does not call its deleter on null, so a GRef can hold the result of a failed call.
template <typename T>
struct GUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GRef = std::unique_ptr<T, GUnref<T>>;

// Takes the pointer by reference and resets it to null, which leaves it ready for another GLib
// call.
std::string take_message(GError*& error) {
  std::string text = error && error->message ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

KeyStoreResult none(std::string reason) {
  KeyStoreResult r;
  r.reason = std::move(reason);
  return r;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

enum class FileState { absent, loaded, unusable };

FileState read_key_file(const std::filesystem::path& path, Key& key, std::string& reason) {
  // With O_NOFOLLOW a symbolic link at this path fails to open and counts as unusable. The checks
  // below use the open descriptor, so they describe the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file counts as absent, since that answer lets the callers create a key. Any
    // other error may hide an existing one.
    if (errno == ENOENT) return FileState::absent;
    reason = errno_text("vault key file cannot be opened");
    return FileState::unusable;
  }
  struct stat st {};
  FileState state = FileState::unusable;
  if (fstat(fd, &st) != 0) {
    reason = errno_text("vault key file cannot be read");
  } else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    reason = "vault key file is not a regular file of this user";
  } else if (st.st_size != static_cast<off_t>(key_size)) {
    reason = "vault key file has the wrong size";
  } else if (::read(fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) {
    reason = errno_text("vault key file cannot be read");
  } else {
    // Access for group or others is taken away: 0644 & 077 is 044, so the mode becomes 0600. The
    // key is used even if the change fails.
    if ((st.st_mode & 077) != 0) fchmod(fd, 0600);
    state = FileState::loaded;
  }
  ::close(fd);
  return state;
}

// Written under a temporary name and linked into place, so a crash never
// leaves a short key file behind and two racing launches agree on one key.
bool create_key_file(const std::filesystem::path& path, const Key& key, std::string& reason) {
  const auto dir = path.parent_path();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    reason = errno_text("data directory cannot be created");
    return false;
  }
  // The temporary file shares the directory of the final one because a hard link cannot cross file
  // systems.
  std::string tmpl = (dir / ".vault.key.XXXXXX").string();
  const int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = errno_text("vault key file cannot be created");
    return false;
  }
  const bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                       fsync(fd) == 0;
  ::close(fd);
  // link fails with EEXIST when the key file already exists, where rename would overwrite it and
  // lose the other launch's key.
  const bool linked = written && ::link(tmpl.c_str(), path.c_str()) == 0;
  if (!linked) reason = errno_text("vault key file cannot be written");
  ::unlink(tmpl.c_str());
  return linked;
}

// The text in why accompanies a key that was read or created; when there is none, the reason is
// the file's own error.
KeyStoreResult from_key_file(const std::filesystem::path& path, std::string why) {
  KeyStoreResult r;
  r.reason = std::move(why);
  Key key;
  std::string reason;
  switch (read_key_file(path, key, reason)) {
    case FileState::loaded:
      r.key = key;
      r.source = KeySource::key_file;
      return r;
    case FileState::unusable:
      return none(reason);
    case FileState::absent:
      break;
  }
  key = generate_key();
  if (!create_key_file(path, key, reason)) {
    // Another launch may have won the race.
    if (errno == EEXIST && read_key_file(path, key, reason) == FileState::loaded) {
      // read_key_file has replaced the generated bytes with those of the other launch. created
      // stays false, as this launch's key was dropped.
      r.key = key;
      r.source = KeySource::key_file;
      return r;
    }
    sodium_memzero(key.data(), key.size());
    return none(reason);
  }
  r.key = key;
  r.source = KeySource::key_file;
  r.created = true;
  return r;
}

GHashTable* key_attributes() {
  // The table has no free functions because its key and value are static strings; releasing it
  // frees only the table.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("application"), const_cast<char*>(application_id));
  return attrs;
}

}  // namespace

std::filesystem::path default_key_file(const std::filesystem::path& data_dir) { return data_dir / "vault.key"; }

KeyStoreResult load_vault_key(const KeyStoreOptions& options) {
  GError* error = nullptr;
  GRef<SecretService> service(
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) return from_key_file(options.key_file, "no Secret Service: " + take_message(error));

  GHashTable* attrs = key_attributes();
  // Locked items are returned too, as no unlock flag is given. That is how a locked key is told
  // apart from a missing one.
  GList* items = secret_service_search_sync(service.get(), &key_schema, attrs,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            nullptr, &error);
  // A failed search does not show that no key exists, so nothing is created here.
  if (error) {
    g_hash_table_unref(attrs);
    g_list_free_full(items, g_object_unref);
    return none("Secret Service search failed: " + take_message(error));
  }

  if (items) {
    KeyStoreResult r;
    // Only the first match is used. If it is locked or has the wrong size, the result carries a
    // reason and no key, and the key file is not tried.
    SecretItem* item = SECRET_ITEM(items->data);
    SecretValue* value = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
    gsize len = 0;
    const gchar* data = value ? secret_value_get(value, &len) : nullptr;
    if (!value) {
      r.reason = "the keyring holding the vault key is locked";
    } else if (len != key_size) {
      r.reason = "the stored vault key has the wrong size";
    } else {
      Key key;
      std::memcpy(key.data(), data, key_size);
      r.key = key;
      r.source = KeySource::secret_service;
    }
    if (value) secret_value_unref(value);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    return r;
  }

  // Not in the Secret Service. A key file from a launch without one still
  // holds the key of everything sealed then.
  {
    Key key;
    std::string reason;
    switch (read_key_file(options.key_file, key, reason)) {
      case FileState::loaded: {
        g_hash_table_unref(attrs);
        KeyStoreResult r;
        r.key = key;
        r.source = KeySource::key_file;
        r.reason = "key file from an earlier launch";
        return r;
      }
      // Creation stops here as well: a new key in the Secret Service would be found first from
      // then on, and the file never consulted again.
      case FileState::unusable:
        g_hash_table_unref(attrs);
        return none(reason);
      case FileState::absent:
        break;
    }
  }

  GRef<SecretCollection> collection(secret_collection_for_alias_sync(
      service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
  // A null collection without an error means that no default keyring is set, which is handled
  // separately below.
  if (error) {
    g_hash_table_unref(attrs);
    return none("Secret Service collection lookup failed: " + take_message(error));
  }
  if (!collection) {
    // No default keyring: making one needs an interactive prompt.
    g_hash_table_unref(attrs);
    return from_key_file(options.key_file, "the Secret Service has no default keyring");
  }
  if (secret_collection_get_locked(collection.get())) {
    g_hash_table_unref(attrs);
    return none("the default keyring is locked");
  }

  Key key = generate_key();
  // The length is given because random key bytes may include zeros, which would end a C string
  // early.
  SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(key.data()), key.size(),
                                        "application/octet-stream");
  GRef<SecretItem> item(secret_item_create_sync(collection.get(), &key_schema, attrs, "Divudud Erodaz vault key",
                                                value, SECRET_ITEM_CREATE_NONE, nullptr, &error));
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  // A key that could not be stored is not handed out, because values sealed with it could not be
  // opened at the next launch.
  if (!item) {
    sodium_memzero(key.data(), key.size());
    return none("the vault key cannot be stored: " + take_message(error));
  }
  KeyStoreResult r;
  r.key = key;
  r.source = KeySource::secret_service;
  r.created = true;
  return r;
}

}  // namespace vault
