#include "host/peers/l10n/LocalizationPeer.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "host/model/Languages.h"
#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kUndefined[] = "<undefined/>";

std::string RealPath(std::string const& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) == nullptr ? std::string() : std::string(buffer);
}

bool Inside(std::string const& path, std::string const& root) {
  return !root.empty() && !path.empty() &&
         (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                           (root.back() == '/' || path[root.size()] == '/')));
}

}  // namespace

thread_local std::vector<std::string> const* LocalizationPeer::sScoped = nullptr;

LocalizationPeer::LanguageScope::LanguageScope(std::vector<std::string> const& languages)
    : mPrevious(sScoped) {
  constexpr size_t kMostLanguages = 64;
  for (std::string const& language : languages) {
    if (mLanguages.size() < kMostLanguages && Languages::PlainName(language, true))
      mLanguages.push_back(language);
  }
  if (mLanguages.empty() || mLanguages.back() != "en")
    mLanguages.push_back("en");
  sScoped = &mLanguages;
}

LocalizationPeer::LanguageScope::~LanguageScope() {
  sScoped = mPrevious;
}

LocalizationPeer::LocalizationPeer(std::string const& root, std::vector<std::string> languages)
    : mRoot(RealPath(root)), mLanguages(std::move(languages)) {}

std::shared_ptr<Dictionary const> LocalizationPeer::catalog(std::string const& path) {
  MutexLock lock(mMutex);
  if (auto it = mCatalogs.find(path); it != mCatalogs.end())
    return it->second;
  auto dictionary = std::make_shared<Dictionary>();
  if (Result const loaded = dictionary->load(path); !loaded) {
    mFailure = loaded.error();
    mCatalogs[path] = nullptr;
    return nullptr;
  }
  mCatalogs[path] = dictionary;
  return dictionary;
}

std::string LocalizationPeer::handle(std::string const& request) {
  XmlDocument doc;
  auto refuse = [this](std::string why) {
    MutexLock lock(mMutex);
    mRefusal = std::move(why);
    return std::string(kUndefined);
  };
  if (!doc.parse(request))
    return refuse("request is not XML");
  std::string const domain = doc.textOr("/localize/appletID");
  std::string const path = doc.textOr("/localize/path");
  std::string key;
  if (!doc.text("/localize/localizeData/data", key) || key.empty())
    return refuse("no key");
  if (!Languages::PlainName(domain, false))
    return refuse("appletID is not a plain name");
  std::string const folder = RealPath(path);
  struct stat info {};
  if (!Inside(folder, mRoot))
    return refuse("path " + path + " is outside " + mRoot);
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse("path " + path + " is not a folder");
  }
  for (auto const& language : sScoped != nullptr ? *sScoped : mLanguages) {
    std::string candidate = folder;
    candidate.append("/").append(language).append("/LC_MESSAGES/").append(domain).append(".mo");
    std::string const file = RealPath(candidate);
    if (file.empty())
      continue;
    if (!Inside(file, mRoot)) {
      refuse("catalog for " + language + " leads outside " + mRoot);
      continue;
    }
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      refuse("catalog for " + language + " is not a regular file");
      continue;
    }
    auto dictionary = catalog(file);
    if (!dictionary)
      continue;
    if (std::string const* text = dictionary->find(key)) {
      XmlDocument reply;
      reply.create("localizedData");
      XmlDocument::addChild(reply.root(), "data", *text);
      return reply.toString();
    }
  }
  return kUndefined;
}

std::string LocalizationPeer::failure() const {
  MutexLock lock(mMutex);
  return mFailure;
}

std::string LocalizationPeer::refusal() const {
  MutexLock lock(mMutex);
  return mRefusal;
}

}  // namespace ondrel::host
