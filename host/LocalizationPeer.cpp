/*
 * Answers XML localization requests from gettext .mo catalogs below one root folder. Languages
 * turns the locale environment into an ordered list of folder names, in the form the constructor
 * takes. For a request, handle checks the names and the path, tries
 * folder/language/LC_MESSAGES/domain.mo for each language in turn, and replies with the first
 * translation found or else with the undefined element. Loaded catalogs, the last load error and
 * the last refusal are kept between calls under mMutex.
 */
#include "host/LocalizationPeer.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "host/XmlDocument.h"

namespace ondrel::host {
namespace {

char const kUndefined[] = "<undefined/>";

// Resolves symbolic links and dot-dot parts, so that Inside can compare plain text. A path that
// does not exist gives an empty string.
std::string RealPath(std::string const& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) == nullptr ? std::string() : std::string(buffer);
}

// Both paths must already be resolved. The character after the root has to be a slash: with root
// /srv/app, /srv/app/de is inside but /srv/apple is not. An empty path or root is never inside.
bool Inside(std::string const& path, std::string const& root) {
  return !root.empty() && !path.empty() &&
         (path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                           (root.back() == '/' || path[root.size()] == '/')));
}

bool PlainName(std::string const& name, bool allowAt) {
  if (name.empty() || name.size() > 128 || name[0] == '.')
    return false;
  for (unsigned char c : name) {
    bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.' || (allowAt && c == '@');
    if (!ok)
      return false;
  }
  return true;
}

// Adds the fallback names of one locale, most specific first, without the codeset and without
// repeats: de_DE.UTF-8@euro gives de_DE@euro, de@euro, de_DE, de.
void AddForms(std::string entry, std::vector<std::string>& out) {
  std::string modifier;
  if (auto at = entry.find('@'); at != std::string::npos) {
    modifier = entry.substr(at);
    entry.resize(at);
  }
  if (auto dot = entry.find('.'); dot != std::string::npos)
    entry.resize(dot);
  std::string const language = entry.substr(0, entry.find('_'));
  std::vector<std::string> forms;
  if (!modifier.empty()) {
    forms.push_back(entry + modifier);
    forms.push_back(language + modifier);
  }
  forms.push_back(entry);
  forms.push_back(language);
  for (auto& form : forms) {
    if (!PlainName(form, true))
      continue;
    bool seen = false;
    for (auto const& existing : out)
      seen = seen || existing == form;
    if (!seen)
      out.push_back(form);
  }
}

}  // namespace

LocalizationPeer::LocalizationPeer(std::string const& root, std::vector<std::string> languages)
    : mRoot(RealPath(root)), mLanguages(std::move(languages)) {}

std::vector<std::string> LocalizationPeer::Languages(char const* (*lookup)(char const*)) {
  auto get = [lookup](char const* name) {
    char const* value = lookup(name);
    return value == nullptr ? std::string() : std::string(value);
  };
  std::string locale = get("LC_ALL");
  if (locale.empty())
    locale = get("LC_MESSAGES");
  if (locale.empty())
    locale = get("LANG");
  // An unset locale, C, POSIX and variants such as C.UTF-8 make LANGUAGE be ignored, so that only
  // the final en remains.
  std::string const base = locale.substr(0, locale.find_first_of(".@"));
  bool const plain = locale.empty() || base == "C" || base == "POSIX";
  std::vector<std::string> out;
  std::string list = plain ? std::string() : get("LANGUAGE");
  if (list.empty() && !plain)
    list = locale;
  size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    size_t const colon = list.find(':', start);
    std::string entry = list.substr(start, colon == std::string::npos ? colon : colon - start);
    if (!entry.empty())
      AddForms(entry, out);
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  AddForms("en", out);
  return out;
}

std::shared_ptr<Dictionary const> LocalizationPeer::catalog(std::string const& path) {
  std::lock_guard lock(mMutex);
  if (auto it = mCatalogs.find(path); it != mCatalogs.end())
    return it->second;
  auto dictionary = std::make_shared<Dictionary>();
  if (!dictionary->load(path)) {
    mError = dictionary->error();
    // The failure is remembered as a null entry, so a catalog that did not load is not read again
    // by later requests.
    mCatalogs[path] = nullptr;
    return nullptr;
  }
  mCatalogs[path] = dictionary;
  return dictionary;
}

std::string LocalizationPeer::handle(std::string const& request) {
  XmlDocument doc;
  // Takes mMutex itself, so it must not be called with the lock held.
  auto refuse = [this](std::string why) {
    std::lock_guard lock(mMutex);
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
  if (!PlainName(domain, false))
    return refuse("appletID is not a plain name");
  std::string const folder = RealPath(path);
  struct stat info {};
  // A path that does not exist has resolved to an empty string and is refused here too.
  if (!Inside(folder, mRoot))
    return refuse("path " + path + " is outside " + mRoot);
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse("path " + path + " is not a folder");
  }
  for (auto const& language : mLanguages) {
    std::string const file = RealPath(folder + "/" + language + "/LC_MESSAGES/" + domain + ".mo");
    if (file.empty())
      continue;
    // Checked again after resolving, because a language folder or the .mo file may be a link that
    // leaves the root. The refusal is only recorded; the next language is still tried.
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

std::string LocalizationPeer::error() const {
  std::lock_guard lock(mMutex);
  return mError;
}

std::string LocalizationPeer::refusal() const {
  std::lock_guard lock(mMutex);
  return mRefusal;
}

}  // namespace ondrel::host
