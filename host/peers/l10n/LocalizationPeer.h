// LocalizationPeer — the localization component "Linguel_CoreExt": answers "LocalizeData" for a
// localize document (root "localize": appletID, appletVersion, path, localizeData/data) from
// the gettext catalogs <path>/<language>/LC_MESSAGES/<appletID>.mo.
//
// The languages are tried in order (Languages, host/model/Languages.h); the first catalog that
// has a text for the key answers.
//
// The request's path and appletID come from another component and are checked: the path must
// resolve (symbolic links included) to a folder inside the allowed root, and the appletID must
// be a plain file name. A refused request, or a key without text, is answered "<undefined/>".
// A catalog that exists but does not parse is answered "<undefined/>" and kept in failure().
// Catalogs are read once and cached. Any thread may call handle(). A LanguageScope gives the
// requests that its thread makes while it lives languages of their own (a requester's).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/model/Locking.h"
#include "host/peers/l10n/Dictionary.h"

namespace ondrel::host {

class LocalizationPeer {
 public:
  // root: the folder that request paths must stay inside. languages: from
  // Languages::FromEnvironment().
  LocalizationPeer(std::string const& root, std::vector<std::string> languages);

  // The reply: "<undefined/>" or <localizedData><data>TEXT</data></localizedData>.
  std::string handle(std::string const& request);

  // While it lives, handle() on the thread that made it tries `languages` (English still last)
  // in place of the peer's own. Names that could leave the dictionary folder (empty, starting
  // with a dot, or holding anything but letters, digits and _ @ . -) are left out.
  class LanguageScope {
   public:
    explicit LanguageScope(std::vector<std::string> const& languages);
    ~LanguageScope();
    LanguageScope(LanguageScope const&) = delete;
    LanguageScope& operator=(LanguageScope const&) = delete;

   private:
    std::vector<std::string> mLanguages;
    std::vector<std::string> const* mPrevious;
  };

  // Why the last catalog that did not parse was refused; empty while all parsed.
  std::string failure() const HOST_EXCLUDES(mMutex);
  // Why the last refused request was refused; empty when none was.
  std::string refusal() const HOST_EXCLUDES(mMutex);

 private:
  std::shared_ptr<Dictionary const> catalog(std::string const& path) HOST_EXCLUDES(mMutex);

  static thread_local std::vector<std::string> const* sScoped;

  std::string mRoot;
  std::vector<std::string> mLanguages;
  mutable Mutex mMutex;
  std::map<std::string, std::shared_ptr<Dictionary const>> mCatalogs HOST_GUARDED_BY(mMutex);
  std::string mFailure HOST_GUARDED_BY(mMutex);
  std::string mRefusal HOST_GUARDED_BY(mMutex);
};

}  // namespace ondrel::host
