/*
 * Maps node addresses to the owner that must free them, in one mutex-guarded table; the nodes
 * themselves are neither read nor freed here.
 */
#include "utils/XMLLooseNodes.h"

#include <unordered_map>

#include "utils/Mutex.h"
#include "utils/MutexLock.h"
#include "utils/ThreadAnnotations.h"

namespace ondrel::internal {

namespace {

struct LooseNodes {
  Mutex mutex;
  std::unordered_map<void*, void const*> claims GUARDED_BY(mutex);
};

// Never destroyed: wrappers may die during static destruction.
LooseNodes& Loose() {
  static auto* loose = new LooseNodes();
  return *loose;
}

}  // namespace

void XMLLooseNodes::Claim(void* node, void const* owner) {
  LooseNodes& loose = Loose();
  MutexLock lock(loose.mutex);
  // Replaces any earlier claim on this address, so the previous owner's Release then returns
  // false.
  loose.claims[node] = owner;
}

void XMLLooseNodes::Forget(void* node) {
  LooseNodes& loose = Loose();
  MutexLock lock(loose.mutex);
  loose.claims.erase(node);
}

bool XMLLooseNodes::Release(void* node, void const* owner) {
  LooseNodes& loose = Loose();
  MutexLock lock(loose.mutex);
  auto it = loose.claims.find(node);
  if (it == loose.claims.end() || it->second != owner)
    return false;
  // Erased under the same lock as the check, so a repeated Release without a new Claim returns
  // false.
  loose.claims.erase(it);
  return true;
}

}  // namespace ondrel::internal
