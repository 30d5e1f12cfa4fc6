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
// A database that cannot be opened or read, that is not a database, or that fails SQLite's
// quick check is an error (error()); it is never replaced or repaired. Reads of saved values are
// cached until clearCache(). One thread at a time per object; several processes may share one
// database (SQLite locking, 5 s busy timeout).
#pragma once

#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "host/SecretBox.h"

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

  // Opens or creates the database in folder. False with error() for any failure.
  bool open(std::string const& folder);
  std::string const& databasePath() const { return mPath; }

  // found tells whether the preference has a value. False with error() when the database
  // cannot be read or an encrypted value does not open.
  bool get(Scope const& scope, std::string const& key, std::string& value, bool& found);
  // Records a value: pending until save() with persist, for this object's life without.
  bool set(Scope const& scope, std::string const& key, std::string const& value, bool encrypted,
           bool persist);
  // Writes every pending value of the application's scope and of the global scope durably.
  bool save(std::string const& appID);
  // Forgets cached reads of the scope, so that the next get() reads the database again.
  void clearCache(Scope const& scope);

  std::string const& error() const { return mError; }

 private:
  using Name = std::tuple<bool, std::string, std::string>;  // global, appID, key
  struct Value {
    std::string text;
    bool encrypted = false;
  };
  static Name NameOf(Scope const& scope, std::string const& key);
  static std::string AssociatedData(Name const& name);
  bool fail(std::string const& what);
  bool exec(char const* sql);

  sqlite3* mDb = nullptr;
  std::string mPath;
  std::string mError;
  std::unique_ptr<SecretBox> mSecrets;
  std::map<Name, Value> mPending;
  std::map<Name, std::string> mSession;
  std::map<Name, std::pair<bool, std::string>> mCache;
};

}  // namespace ondrel::host
