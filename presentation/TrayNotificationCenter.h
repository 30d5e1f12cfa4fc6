// TrayNotificationCenter — the in-process post of "TrayNotification": a synchronous list of
// observers, each registered for one notification name and one sender.
//
// post() calls every matching observer on the posting thread before it returns. An observer
// registered with a null sender receives the name from every sender.
//
// Threads: every member may be called from any thread. post() holds the list's (recursive) lock
// while observers run, so removeObserver() returns only when no call to the removed observer is
// still running on another thread; an observer may post or remove observers itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "presentation/TrayNotificationUserInfo.h"
#include "utils/Mutex.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

class TrayNotificationCenter {
 public:
  using Observer = std::function<void(TrayNotificationUserInfo const&)>;
  using Token = std::uint64_t;

  static TrayNotificationCenter& defaultCenter();

  Token addObserver(std::string name, void const* sender, Observer observer);
  void removeObserver(Token token);
  // The number of observers called.
  int post(std::string const& name, void const* sender, TrayNotificationUserInfo const& info);

 private:
  struct Entry {
    Token token;
    std::string name;
    void const* sender;
    Observer observer;
  };
  RecursiveMutex mMutex;
  std::vector<Entry> mEntries GUARDED_BY(mMutex);
  Token mNext GUARDED_BY(mMutex) = 1;
};

}  // namespace ondrel::internal
