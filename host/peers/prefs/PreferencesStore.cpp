// Schema (user_version 1):
//   preferences(global INTEGER, app_id TEXT, key TEXT, value BLOB, encrypted INTEGER,
//               PRIMARY KEY(global, app_id, key))
// Global preferences are stored with an empty app_id. Encrypted rows hold SecretBox output.
#include "host/peers/prefs/PreferencesStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ondrel::host {
namespace {

constexpr int kBusyMilliseconds = 5000;

char const kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS preferences(global INTEGER NOT NULL, app_id TEXT NOT NULL, "
    "key TEXT NOT NULL, value BLOB NOT NULL, encrypted INTEGER NOT NULL, "
    "PRIMARY KEY(global, app_id, key))";

bool IsBusy(int code) {
  return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// Some waits SQLite answers "busy" at once instead of calling its busy handler: a lock upgrade
// that could deadlock with another process's, a write-ahead log being recovered. Those are
// retried here until the same limit as the busy handler's.
template <typename Step>
int RetryWhileBusy(Step const& step) {
  auto const deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyMilliseconds);
  for (unsigned attempt = 0;; ++attempt) {
    int const code = step();
    if (!IsBusy(code) || std::chrono::steady_clock::now() > deadline)
      return code;
    usleep(1000 + (attempt % 8) * 1000);
  }
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

int Step(sqlite3_stmt* stmt) {
  return RetryWhileBusy([stmt] {
    int const code = sqlite3_step(stmt);
    if (IsBusy(code))
      sqlite3_reset(stmt);
    return code;
  });
}

// Runs one statement; its first row's first column goes to result when asked for.
int Run(sqlite3* db, char const* sql, std::string* result = nullptr) {
  Statement q;
  int code = sqlite3_prepare_v2(db, sql, -1, &q.stmt, nullptr);
  if (code != SQLITE_OK)
    return code;
  code = Step(q.stmt);
  if (code == SQLITE_ROW && result != nullptr) {
    auto const* text = sqlite3_column_text(q.stmt, 0);
    *result = text == nullptr ? "" : reinterpret_cast<char const*>(text);
  }
  return code == SQLITE_ROW ? SQLITE_DONE : code;
}

std::string ErrnoText(std::string const& what) {
  return what + ": " + std::strerror(errno);
}

// Folders open() made, removed again (as far as they are empty) unless it succeeds.
struct MadeFolders {
  std::vector<std::string> paths;
  bool keep = false;
  ~MadeFolders() {
    for (auto it = paths.rbegin(); !keep && it != paths.rend(); ++it)
      rmdir(it->c_str());
  }
};

// Makes the folders of path that are missing, mode 0700. False with error; failedErrno says why
// a folder could not be made.
bool MakeFolders(std::string const& folder, MadeFolders& made, std::string& error,
                 int& failedErrno) {
  for (size_t slash = 1;; ++slash) {
    slash = folder.find('/', slash);
    std::string part = folder.substr(0, slash);
    if (!part.empty()) {
      if (mkdir(part.c_str(), 0700) == 0) {
        made.paths.push_back(part);
      } else if (errno != EEXIST) {
        failedErrno = errno;
        error = ErrnoText("cannot create folder " + part);
        return false;
      }
    }
    if (slash == std::string::npos)
      break;
  }
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = folder + " is not a folder";
    return false;
  }
  return true;
}

// The database's own files must be regular files where they exist, never links.
bool CheckOwnFile(std::string const& path, std::string const& shown, std::string& error) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT)
      return true;
    error = ErrnoText(shown);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    error = shown + " is a symbolic link";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = shown + " is not a regular file";
    return false;
  }
  return true;
}

// Why nothing can be written at path, or empty when it can.
std::string NotWritable(std::string const& path, std::string const& shown) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
    return {};
  return shown + " cannot be written (" + std::strerror(errno) + ")";
}

bool SyncPath(std::string const& path, int flags) {
  int const fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
  bool const ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0)
    close(fd);
  return ok;
}

// Builds a complete new database (schema, write-ahead log mode) under a temporary name and
// links it into place. Whoever links first wins; the others find theirs refused and use it.
bool CreateDatabase(std::string const& folder, std::string const& file, std::string& error) {
  std::string const temp = file + ".new." + std::to_string(getpid());
  auto cleanUp = [&temp] {
    for (char const* suffix : {"", "-wal", "-shm", "-journal"})
      unlink((temp + suffix).c_str());
  };
  cleanUp();  // left by a crashed process that had the same id
  int const fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = ErrnoText("cannot create " + temp);
    return false;
  }
  close(fd);
  sqlite3* db = nullptr;
  std::string journal;
  bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                            nullptr) == SQLITE_OK &&
            Run(db, "PRAGMA journal_mode=WAL", &journal) == SQLITE_DONE && journal == "wal" &&
            Run(db, "PRAGMA synchronous=FULL") == SQLITE_DONE && Run(db, "BEGIN") == SQLITE_DONE &&
            Run(db, kCreateTable) == SQLITE_DONE &&
            Run(db, "PRAGMA user_version=1") == SQLITE_DONE && Run(db, "COMMIT") == SQLITE_DONE;
  if (!ok)
    error = std::string("cannot create the database (") + sqlite3_errmsg(db) + ")";
  // The last connection's close moves the log into the file and removes it.
  ok = sqlite3_close(db) == SQLITE_OK && ok;
  if (ok && !SyncPath(temp, 0)) {
    error = ErrnoText("cannot write " + temp);
    ok = false;
  }
  if (ok && link(temp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    error = ErrnoText("cannot create " + file);
    ok = false;
  }
  cleanUp();
  if (ok)
    SyncPath(folder, O_DIRECTORY);  // makes the new name durable; the data already is
  return ok;
}

// A file: URI for a path (which may hold '?', '#' or '%').
std::string FileUri(std::string const& path) {
  static char const kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace

PreferencesStore::~PreferencesStore() {
  if (mDb != nullptr)
    sqlite3_close(mDb);
}

Result PreferencesStore::fail(std::string const& what) const {
  std::string error = "preferences database " + mPath + ": " + what;
  if (mDb != nullptr)
    error += std::string(" (") + sqlite3_errmsg(mDb) + ")";
  return Result::Failure(std::move(error));
}

Result PreferencesStore::failWith(int code, char const* doing) const {
  switch (code & 0xff) {
    case SQLITE_CORRUPT:
      return fail("corrupt");
    case SQLITE_NOTADB:
      return fail("not a database");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return fail(std::string(doing) + ": locked by another process for more than " +
                  std::to_string(kBusyMilliseconds / 1000) + " s");
    default:
      return fail(doing);
  }
}

bool PreferencesStore::exec(char const* sql) {
  return Run(mDb, sql) == SQLITE_DONE;
}

Result PreferencesStore::open(std::string const& folder) {
  mPath = folder + "/preferences.sqlite";
  mReadOnlyReason.clear();
  mSecrets = std::make_unique<SecretBox>(folder + "/preferences.key");
  MadeFolders made;
  int failedErrno = 0;
  std::string error;
  if (!MakeFolders(folder, made, error, failedErrno)) {
    if (failedErrno != EROFS && failedErrno != EACCES && failedErrno != EPERM)
      return Result::Failure(error);
    // Nothing was ever stored there, and nothing can be.
    mReadOnlyReason = error;
    return Result::Ok();
  }
  char real[PATH_MAX];
  if (realpath(folder.c_str(), real) == nullptr)
    return Result::Failure(ErrnoText("cannot resolve folder " + folder));
  std::string const file = std::string(real) + "/preferences.sqlite";
  for (char const* suffix : {"", "-wal", "-shm"}) {
    if (!CheckOwnFile(file + suffix, mPath + suffix, error))
      return Result::Failure("preferences database " + error);
  }
  bool const exists = access(file.c_str(), F_OK) == 0;
  mReadOnlyReason = NotWritable(real, "folder " + folder);
  if (mReadOnlyReason.empty() && exists)
    mReadOnlyReason = NotWritable(file, mPath);
  if (!exists) {
    if (readOnly())
      return Result::Ok();
    if (!CreateDatabase(real, file, error))
      return Result::Failure("preferences database " + mPath + ": " + error);
  }
  if (Result opened = openExisting(file, !readOnly()); !opened) {
    sqlite3_close(mDb);
    mDb = nullptr;
    return opened;
  }
  made.keep = true;
  return Result::Ok();
}

Result PreferencesStore::openExisting(std::string const& file, bool writable) {
  int const flags =
      (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOFOLLOW;
  if (sqlite3_open_v2(file.c_str(), &mDb, flags, nullptr) != SQLITE_OK)
    return failWith(sqlite3_errcode(mDb), "cannot open");
  sqlite3_busy_timeout(mDb, kBusyMilliseconds);
  std::string journal, version;
  if (writable) {
    int const code = Run(mDb, "PRAGMA journal_mode=WAL", &journal);
    if (code != SQLITE_DONE)
      return failWith(code, "cannot read");
    if (journal != "wal")
      return fail("cannot use a write-ahead log (journal mode " + journal + ")");
    if (!exec("PRAGMA synchronous=FULL"))
      return failWith(sqlite3_errcode(mDb), "cannot read");
  }
  int code = Run(mDb, "PRAGMA user_version", &version);
  bool const noLog = access((file + "-wal").c_str(), F_OK) != 0;
  if (!writable && ((code & 0xff) == SQLITE_CANTOPEN || (code & 0xff) == SQLITE_READONLY) &&
      noLog) {
    // A database in write-ahead log mode needs its -shm file to be read, which a folder that
    // cannot be written cannot hold. With no log there, the file is all there is to read.
    sqlite3_close(mDb);
    mDb = nullptr;
    if (sqlite3_open_v2((FileUri(file) + "?immutable=1").c_str(), &mDb,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
      return failWith(sqlite3_errcode(mDb), "cannot open");
    }
    code = Run(mDb, "PRAGMA user_version", &version);
  }
  if (code != SQLITE_DONE)
    return failWith(code, "cannot read");
  int const schema = std::atoi(version.c_str());
  if (schema == 0 && writable) {
    // An empty file (left by an earlier version): it gets its schema now.
    if (!exec("BEGIN IMMEDIATE") || !exec(kCreateTable) || !exec("PRAGMA user_version=1") ||
        !exec("COMMIT")) {
      (void)exec("ROLLBACK");
      return fail("cannot create the schema");
    }
  } else if (schema > 1) {
    return fail("written by a newer version (schema " + std::to_string(schema) + ")");
  }
  mHasTable = schema == 1 || writable;
  if (!mHasTable)
    return Result::Ok();
  Statement probe;
  if (sqlite3_prepare_v2(mDb, "SELECT global, app_id, key, value, encrypted FROM preferences", -1,
                         &probe.stmt, nullptr) != SQLITE_OK) {
    return failWith(sqlite3_errcode(mDb), "unexpected schema");
  }
  return Result::Ok();
}

PreferencesStore::Name PreferencesStore::NameOf(Scope const& scope, std::string const& key) {
  return {scope.global, scope.global ? std::string() : scope.appID, key};
}

std::string PreferencesStore::AssociatedData(Name const& name) {
  auto const& [global, appID, key] = name;
  return (global ? std::string("global") : "app:" + appID) + '\0' + key;
}

Result PreferencesStore::get(Scope const& scope, std::string const& key, std::string& value,
                             bool& found) {
  Name const name = NameOf(scope, key);
  if (auto s = mSession.find(name); s != mSession.end()) {
    value = s->second;
    found = true;
    return Result::Ok();
  }
  if (auto p = mPending.find(name); p != mPending.end()) {
    value = p->second.text;
    found = true;
    return Result::Ok();
  }
  if (auto c = mCache.find(name); c != mCache.end()) {
    found = c->second.first;
    if (found)
      value = c->second.second;
    return Result::Ok();
  }
  if (mDb == nullptr && !readOnly())
    return fail("not open");
  if (!mHasTable) {
    found = false;
    return Result::Ok();
  }
  Statement q;
  if (sqlite3_prepare_v2(mDb,
                         "SELECT value, encrypted FROM preferences WHERE global=? AND app_id=? "
                         "AND key=?",
                         -1, &q.stmt, nullptr) != SQLITE_OK) {
    return failWith(sqlite3_errcode(mDb), "cannot read");
  }
  auto const& [global, appID, keyText] = name;
  sqlite3_bind_int(q.stmt, 1, global ? 1 : 0);
  sqlite3_bind_text(q.stmt, 2, appID.data(), static_cast<int>(appID.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(q.stmt, 3, keyText.data(), static_cast<int>(keyText.size()), SQLITE_TRANSIENT);
  int const step = Step(q.stmt);
  if (step == SQLITE_DONE) {
    mCache[name] = {false, {}};
    found = false;
    return Result::Ok();
  }
  if (step != SQLITE_ROW)
    return failWith(step, "cannot read");
  auto const* bytes = static_cast<char const*>(sqlite3_column_blob(q.stmt, 0));
  std::string stored(bytes == nullptr ? "" : bytes,
                     static_cast<size_t>(sqlite3_column_bytes(q.stmt, 0)));
  if (sqlite3_column_int(q.stmt, 1) != 0) {
    std::string plain;
    if (Result const opened = mSecrets->open(stored, AssociatedData(name), plain); !opened) {
      return Result::Failure("preferences database " + mPath + ": encrypted value of " + keyText +
                             ": " + opened.error());
    }
    stored = std::move(plain);
  }
  mCache[name] = {true, stored};
  value = std::move(stored);
  found = true;
  return Result::Ok();
}

void PreferencesStore::set(Scope const& scope, std::string const& key, std::string const& value,
                           bool encrypted, bool persist) {
  Name const name = NameOf(scope, key);
  if (persist) {
    mSession.erase(name);
    mPending[name] = {value, encrypted};
  } else {
    mSession[name] = value;
  }
}

Result PreferencesStore::save(std::string const& appID) {
  if (mDb == nullptr && !readOnly())
    return fail("not open");
  auto const belongs = [&appID](Name const& name) {
    return std::get<0>(name) || std::get<1>(name) == appID;
  };
  if (std::none_of(mPending.begin(), mPending.end(),
                   [&](auto const& pending) { return belongs(pending.first); })) {
    return Result::Ok();
  }
  if (readOnly())
    return Result::Failure("preferences database " + mPath + ": cannot write: " + mReadOnlyReason);
  std::map<Name, Value> rows;
  for (auto const& [name, value] : mPending) {
    if (!belongs(name))
      continue;
    Value stored = value;
    if (value.encrypted) {
      if (Result const sealed = mSecrets->seal(value.text, AssociatedData(name), stored.text);
          !sealed) {
        return Result::Failure("preferences key " + sealed.error());
      }
    }
    rows[name] = std::move(stored);
  }
  if (Result written = writeRows(rows); !written)
    return written;
  for (auto const& [name, stored] : rows) {
    mCache[name] = {true, mPending[name].text};
    mPending.erase(name);
  }
  return Result::Ok();
}

Result PreferencesStore::writeRows(std::map<Name, Value> const& rows) {
  if (!exec("BEGIN IMMEDIATE"))
    return failWith(sqlite3_errcode(mDb), "cannot write");
  Statement put;
  if (sqlite3_prepare_v2(mDb,
                         "INSERT OR REPLACE INTO preferences(global, app_id, key, value, "
                         "encrypted) VALUES(?, ?, ?, ?, ?)",
                         -1, &put.stmt, nullptr) != SQLITE_OK) {
    (void)exec("ROLLBACK");
    return fail("cannot write");
  }
  auto const rollBack = [this](char const* doing) {
    std::string what = std::string(doing) + " (" + sqlite3_errmsg(mDb) + ")";
    (void)exec("ROLLBACK");
    return Result::Failure("preferences database " + mPath + ": " + what);
  };
  for (auto const& [name, stored] : rows) {
    auto const& [global, app, key] = name;
    sqlite3_reset(put.stmt);
    sqlite3_bind_int(put.stmt, 1, global ? 1 : 0);
    sqlite3_bind_text(put.stmt, 2, app.data(), static_cast<int>(app.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(put.stmt, 3, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(put.stmt, 4, stored.text.data(), static_cast<int>(stored.text.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(put.stmt, 5, stored.encrypted ? 1 : 0);
    if (sqlite3_step(put.stmt) != SQLITE_DONE)
      return rollBack("cannot write");
  }
  if (!exec("COMMIT"))
    return rollBack("cannot commit");
  return Result::Ok();
}

Result PreferencesStore::check(bool& sound, std::string& problems) {
  problems.clear();
  sound = true;
  if (mDb == nullptr)
    return readOnly() ? Result::Ok() : fail("not open");
  Statement q;
  if (sqlite3_prepare_v2(mDb, "PRAGMA integrity_check", -1, &q.stmt, nullptr) != SQLITE_OK)
    return failWith(sqlite3_errcode(mDb), "cannot check");
  int code;
  while ((code = Step(q.stmt)) == SQLITE_ROW) {
    auto const* text = reinterpret_cast<char const*>(sqlite3_column_text(q.stmt, 0));
    std::string const line = text == nullptr ? "" : text;
    if (line != "ok")
      problems += line + "\n";
  }
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
    sound = false;
    problems += std::string(sqlite3_errmsg(mDb)) + "\n";
    return Result::Ok();
  }
  if (code != SQLITE_DONE)
    return failWith(code, "cannot check");
  sound = problems.empty();
  return Result::Ok();
}

void PreferencesStore::clearCache(Scope const& scope) {
  for (auto it = mCache.begin(); it != mCache.end();) {
    bool const match = std::get<0>(it->first) == scope.global &&
                       (scope.global || std::get<1>(it->first) == scope.appID);
    it = match ? mCache.erase(it) : std::next(it);
  }
}

}  // namespace ondrel::host
