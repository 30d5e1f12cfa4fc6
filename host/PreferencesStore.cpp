// Schema (user_version 1):
//   preferences(global INTEGER, app_id TEXT, key TEXT, value BLOB, encrypted INTEGER,
//               PRIMARY KEY(global, app_id, key))
// Global preferences are stored with an empty app_id. Encrypted rows hold SecretBox output.
#include "host/PreferencesStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ondrel::host {
namespace {

// Creates each missing parent in turn. For /a/b the search from index 1 skips the root slash and
// finds index 2, giving /a; the next search finds no slash and gives /a/b, the last round. Folders
// that exist keep their mode.
bool MakeFolders(std::string const& folder, std::string& error) {
  for (size_t slash = 1;; ++slash) {
    slash = folder.find('/', slash);
    std::string part = folder.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = "cannot create folder " + part + ": " + std::strerror(errno);
      return false;
    }
    if (slash == std::string::npos)
      break;
  }
  // EEXIST is also reported when a plain file has the name, so the result is checked to be a
  // folder. An empty folder name fails here as well.
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  return true;
}

// Finalizes its statement on every way out of a scope. SQLite refuses to close a connection that
// still has unfinalized statements; finalizing null does nothing.
struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

}  // namespace

// Pending values that were not saved are lost here.
PreferencesStore::~PreferencesStore() {
  if (mDb != nullptr)
    sqlite3_close(mDb);
}

// Adds SQLite's latest message when a connection exists. Errors that do not come from SQLite are
// therefore put into mError directly, so that no unrelated message is attached.
bool PreferencesStore::fail(std::string const& what) {
  mError = "preferences database " + mPath + ": " + what;
  if (mDb != nullptr)
    mError += std::string(" (") + sqlite3_errmsg(mDb) + ")";
  return false;
}

bool PreferencesStore::exec(char const* sql) {
  return sqlite3_exec(mDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool PreferencesStore::open(std::string const& folder) {
  mPath = folder + "/preferences.sqlite";
  if (!MakeFolders(folder, mError))
    return false;
  // Created here, not by SQLite, so that the file never exists with wider permissions.
  int fd = ::open(mPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    mError = "preferences database " + mPath + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  // The file exists by now, so the create flag is not needed; SQLite takes an empty file as a new
  // database. Even a failed open normally leaves a handle in mDb, which fail reads and the
  // destructor closes.
  if (sqlite3_open_v2(mPath.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    return fail("cannot open");
  }
  sqlite3_busy_timeout(mDb, 5000);
  // Copies the first column of the first row, because the text belongs to the statement and goes
  // away with it. No row counts as failure.
  auto pragma = [this](char const* sql, std::string& result) {
    Statement q;
    if (sqlite3_prepare_v2(mDb, sql, -1, &q.stmt, nullptr) != SQLITE_OK ||
        sqlite3_step(q.stmt) != SQLITE_ROW) {
      return false;
    }
    auto const* text = sqlite3_column_text(q.stmt, 0);
    result = text == nullptr ? "" : reinterpret_cast<char const*>(text);
    return true;
  };
  std::string check, journal, version;
  // The check comes first, so a damaged file is reported before the journal mode or the schema is
  // changed.
  if (!pragma("PRAGMA quick_check", check) || check != "ok" ||
      !pragma("PRAGMA journal_mode=WAL", journal) || !exec("PRAGMA synchronous=FULL") ||
      !pragma("PRAGMA user_version", version)) {
    return fail("unreadable or corrupt");
  }
  // SQLite answers a refused mode change with the mode still in force, such as delete, and not
  // with an error, so the answer has to be compared.
  if (journal != "wal")
    return fail("cannot use a write-ahead log (journal mode " + journal + ")");
  int const schema = std::atoi(version.c_str());
  // A new database has version 0. The table and the version are committed together, so version 1
  // is not seen without its table. If two processes both read 0, the write lock makes them take
  // turns and IF NOT EXISTS lets the second pass.
  if (schema == 0) {
    if (!exec("BEGIN IMMEDIATE") ||
        !exec("CREATE TABLE IF NOT EXISTS preferences(global INTEGER NOT NULL, app_id TEXT NOT "
              "NULL, key TEXT NOT NULL, value BLOB NOT NULL, encrypted INTEGER NOT NULL, "
              "PRIMARY KEY(global, app_id, key))") ||
        !exec("PRAGMA user_version=1") || !exec("COMMIT")) {
      exec("ROLLBACK");
      return fail("cannot create the schema");
    }
  } else if (schema != 1) {
    return fail("written by a newer version (schema " + std::to_string(schema) + ")");
  }
  // Only prepared, never stepped: preparing already fails when the table or one of these columns
  // is missing.
  Statement probe;
  if (sqlite3_prepare_v2(mDb, "SELECT global, app_id, key, value, encrypted FROM preferences", -1,
                         &probe.stmt, nullptr) != SQLITE_OK) {
    return fail("unexpected schema");
  }
  mSecrets = std::make_unique<SecretBox>(folder + "/preferences.key");
  return true;
}

// Drops the application identifier for the global scope, so that every application reaches the
// same entry: application x with global set and key lang gives (true, "", lang).
PreferencesStore::Name PreferencesStore::NameOf(Scope const& scope, std::string const& key) {
  return {scope.global, scope.global ? std::string() : scope.appID, key};
}

// Binds a sealed value to its name, so it does not open after being copied to another row. The
// app: prefix keeps an application named global apart from the global scope, and the zero byte
// separates identifier and key: a with bc differs from ab with c. Changing this format makes
// stored sealed values unreadable.
std::string PreferencesStore::AssociatedData(Name const& name) {
  auto const& [global, appID, key] = name;
  return (global ? std::string("global") : "app:" + appID) + '\0' + key;
}

bool PreferencesStore::get(Scope const& scope, std::string const& key, std::string& value,
                           bool& found) {
  Name const name = NameOf(scope, key);
  // A session value hides both pending and saved ones. Session and pending values are found even
  // before open, as the database is needed only further down.
  if (auto s = mSession.find(name); s != mSession.end()) {
    value = s->second;
    found = true;
    return true;
  }
  if (auto p = mPending.find(name); p != mPending.end()) {
    value = p->second.text;
    found = true;
    return true;
  }
  // The cache also remembers that a preference is absent; value is then left untouched.
  if (auto c = mCache.find(name); c != mCache.end()) {
    found = c->second.first;
    if (found)
      value = c->second.second;
    return true;
  }
  if (mDb == nullptr)
    return fail("not open");
  Statement q;
  if (sqlite3_prepare_v2(mDb,
                         "SELECT value, encrypted FROM preferences WHERE global=? AND app_id=? "
                         "AND key=?",
                         -1, &q.stmt, nullptr) != SQLITE_OK) {
    return fail("cannot read");
  }
  auto const& [global, appID, keyText] = name;
  sqlite3_bind_int(q.stmt, 1, global ? 1 : 0);
  sqlite3_bind_text(q.stmt, 2, appID.data(), static_cast<int>(appID.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(q.stmt, 3, keyText.data(), static_cast<int>(keyText.size()), SQLITE_TRANSIENT);
  int const step = sqlite3_step(q.stmt);
  if (step == SQLITE_DONE) {
    mCache[name] = {false, {}};
    found = false;
    return true;
  }
  if (step != SQLITE_ROW)
    return fail("cannot read");
  auto const* bytes = static_cast<char const*>(sqlite3_column_blob(q.stmt, 0));
  // The explicit length keeps zero bytes in the value. SQLite returns a null pointer for an empty
  // blob, which becomes an empty string.
  std::string stored(bytes == nullptr ? "" : bytes,
                     static_cast<size_t>(sqlite3_column_bytes(q.stmt, 0)));
  if (sqlite3_column_int(q.stmt, 1) != 0) {
    std::string plain;
    // A value that does not open is not cached, so the next get tries it again.
    if (!mSecrets->open(stored, AssociatedData(name), plain)) {
      mError = "preferences database " + mPath + ": encrypted value of " + keyText + ": " +
               mSecrets->error();
      return false;
    }
    stored = std::move(plain);
  }
  // The cache holds the clear text, so later reads need no decryption.
  mCache[name] = {true, stored};
  value = std::move(stored);
  found = true;
  return true;
}

bool PreferencesStore::set(Scope const& scope, std::string const& key, std::string const& value,
                           bool encrypted, bool persist) {
  Name const name = NameOf(scope, key);
  if (persist) {
    // Without this the older session value would go on hiding the new one. The reverse case keeps
    // the pending value: it is still written by save, while get returns the session value.
    mSession.erase(name);
    mPending[name] = {value, encrypted};
  } else {
    mSession[name] = value;
  }
  return true;
}

bool PreferencesStore::save(std::string const& appID) {
  if (mDb == nullptr)
    return fail("not open");
  // All values are sealed before the transaction begins, so a sealing error leaves the database
  // untouched and the write lock is not held meanwhile.
  std::map<Name, std::string> rows;
  std::map<Name, bool> sealedRows;
  for (auto const& [name, value] : mPending) {
    // Values of other applications stay pending: save for a writes the rows of a and the global
    // ones, but not those of b.
    if (!std::get<0>(name) && std::get<1>(name) != appID)
      continue;
    std::string stored = value.text;
    if (value.encrypted && !mSecrets->seal(value.text, AssociatedData(name), stored)) {
      mError = "preferences key " + mSecrets->error();
      return false;
    }
    rows[name] = std::move(stored);
    sealedRows[name] = value.encrypted;
  }
  if (!exec("BEGIN IMMEDIATE"))
    return fail("cannot write");
  Statement put;
  if (sqlite3_prepare_v2(mDb,
                         "INSERT OR REPLACE INTO preferences(global, app_id, key, value, "
                         "encrypted) VALUES(?, ?, ?, ?, ?)",
                         -1, &put.stmt, nullptr) != SQLITE_OK) {
    exec("ROLLBACK");
    return fail("cannot write");
  }
  for (auto const& [name, stored] : rows) {
    auto const& [global, app, key] = name;
    // A statement that has been stepped must be reset before new values can be bound.
    sqlite3_reset(put.stmt);
    sqlite3_bind_int(put.stmt, 1, global ? 1 : 0);
    sqlite3_bind_text(put.stmt, 2, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(put.stmt, 3, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(put.stmt, 4, stored.data(), static_cast<int>(stored.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(put.stmt, 5, sealedRows[name] ? 1 : 0);
    if (sqlite3_step(put.stmt) != SQLITE_DONE) {
      // The message is taken before the ROLLBACK, which would replace it.
      std::string what = std::string("cannot write (") + sqlite3_errmsg(mDb) + ")";
      exec("ROLLBACK");
      mError = "preferences database " + mPath + ": " + what;
      return false;
    }
  }
  // A failed commit can leave the transaction open, so it is rolled back. The values stay pending
  // and a later save can try again.
  if (!exec("COMMIT")) {
    std::string what = std::string("cannot commit (") + sqlite3_errmsg(mDb) + ")";
    exec("ROLLBACK");
    mError = "preferences database " + mPath + ": " + what;
    return false;
  }
  for (auto const& [name, stored] : rows) {
    // Runs only after the commit. The clear text comes from mPending, since stored may be sealed,
    // and has to be copied before the entry is erased.
    mCache[name] = {true, mPending[name].text};
    mPending.erase(name);
  }
  return true;
}

// For the global scope the application identifier is ignored. Pending and session values are kept,
// so get still prefers them to the database.
void PreferencesStore::clearCache(Scope const& scope) {
  for (auto it = mCache.begin(); it != mCache.end();) {
    bool const match = std::get<0>(it->first) == scope.global &&
                       (scope.global || std::get<1>(it->first) == scope.appID);
    it = match ? mCache.erase(it) : std::next(it);
  }
}

}  // namespace ondrel::host
