#include "presentation/TrayNotificationCenter.h"

#include <algorithm>

#include "utils/MutexLock.h"

namespace ondrel::internal {

TrayNotificationCenter& TrayNotificationCenter::defaultCenter() {
  static TrayNotificationCenter* const center = new TrayNotificationCenter();
  return *center;
}

TrayNotificationCenter::Token TrayNotificationCenter::addObserver(std::string name,
                                                                  void const* sender,
                                                                  Observer observer) {
  RecursiveMutexLock lock(mMutex);
  Token const token = mNext++;
  mEntries.push_back(Entry{token, std::move(name), sender, std::move(observer)});
  return token;
}

void TrayNotificationCenter::removeObserver(Token token) {
  RecursiveMutexLock lock(mMutex);
  std::erase_if(mEntries, [token](Entry const& entry) { return entry.token == token; });
}

int TrayNotificationCenter::post(std::string const& name, void const* sender,
                                 TrayNotificationUserInfo const& info) {
  RecursiveMutexLock lock(mMutex);
  // Observers may change the list: call a snapshot, skipping the ones removed meanwhile.
  std::vector<Entry> const snapshot = mEntries;
  int called = 0;
  for (Entry const& entry : snapshot) {
    if (entry.name != name || (entry.sender != nullptr && entry.sender != sender)) {
      continue;
    }
    bool const stillRegistered =
        std::any_of(mEntries.begin(), mEntries.end(),
                    [&](Entry const& current) { return current.token == entry.token; });
    if (stillRegistered) {
      entry.observer(info);
      ++called;
    }
  }
  return called;
}

}  // namespace ondrel::internal
