// PreferencesStore — the preferences component's storage: one SQLite database per user,
// <folder>/preferences.sqlite, created (with its folder, mode 0700/0600) on first open.
//
// A preference is named by its scope and key. The scope is the application identifier, or the
// global scope shared by every application. Values set with persist go to a pending set that
// save() writes in one transaction (WAL journal, synchronous=FULL): once save() returns true the
// values survive a crash or power loss. Values set without persist live in this object only.
// Values marked encrypted are sealed with AES-256-GCM (SecretBox, key file beside the database)
// before they are written; the clear text never reaches the file.
//
// Opening costs the same whatever the database holds: values are read when asked for, one at a
// time. A new database is built under a temporary name and linked into place complete, so
// processes that create it at once agree on one, and no one ever sees it half made; a failed
// open leaves no file or folder behind that it made. The folder may be reached through
// symbolic links; the database, its -wal and -shm files and the key file may not be links.
// When the folder or the database cannot be written (read-only file system, no permission), the
// database is opened read-only: values can be read, and save() fails saying why.
//
// A database that cannot be opened or read, that is not a database, or that SQLite finds
// corrupt while reading it is an error (a failed Result, which says "corrupt" exactly when SQLite
// does); it is never replaced or repaired. check() runs SQLite's full integrity check on
// demand. Reads of saved values are cached until clearCache(). One thread at a time per object;
// several processes may share one database: every step waits for another process's lock (up to
// 5 s) rather than failing.
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "host/model/Result.h"
#include "host/peers/prefs/SecretBox.h"

namespace ondrel::host {

class PreferencesStore {
 public:
  struct Scope {
    std::string appID;
    bool global = false;
  };

  PreferencesStore() = default;
  ~PreferencesStore();
  PreferencesStore(PreferencesStore const&) = delete;
  PreferencesStore& operator=(PreferencesStore const&) = delete;

  // Opens or creates the database in folder.
  Result open(std::string const& folder);
  std::string const& databasePath() const { return mPath; }
  // True after open() when writing is impossible; readOnlyReason() then says why.
  bool readOnly() const { return !mReadOnlyReason.empty(); }
  std::string const& readOnlyReason() const { return mReadOnlyReason; }

  // found tells whether the preference has a value. A failure when the database
  // cannot be read or an encrypted value does not open.
  Result get(Scope const& scope, std::string const& key, std::string& value, bool& found);
  // Records a value: pending until save() with persist, for this object's life without.
  void set(Scope const& scope, std::string const& key, std::string const& value, bool encrypted,
           bool persist);
  // Writes every pending value of the application's scope and of the global scope durably.
  Result save(std::string const& appID);
  // Forgets cached reads of the scope, so that the next get() reads the database again.
  void clearCache(Scope const& scope);
  // SQLite's integrity check of the whole database: sound tells whether it found nothing,
  // problems gets what it reports, one problem a line. A failure when the check
  // cannot run.
  Result check(bool& sound, std::string& problems);

 private:
  using Name = std::tuple<bool, std::string, std::string>;  // global, appID, key
  struct Value {
    std::string text;
    bool encrypted = false;
  };
  static Name NameOf(Scope const& scope, std::string const& key);
  static std::string AssociatedData(Name const& name);
  Result fail(std::string const& what) const;
  // fail() with what SQLite's result code says about the database (corrupt, not a database,
  // locked, ...), after `doing`.
  Result failWith(int code, char const* doing) const;
  [[nodiscard]] bool exec(char const* sql);
  Result openExisting(std::string const& file, bool writable);
  // Writes the rows (their stored form) in one transaction.
  Result writeRows(std::map<Name, Value> const& rows);

  sqlite3* mDb = nullptr;
  std::string mPath;
  std::string mReadOnlyReason;
  bool mHasTable = false;
  std::unique_ptr<SecretBox> mSecrets;
  std::map<Name, Value> mPending;
  std::map<Name, std::string> mSession;
  std::map<Name, std::pair<bool, std::string>> mCache;
};

}  // namespace ondrel::host
