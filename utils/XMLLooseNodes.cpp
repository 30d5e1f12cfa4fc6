#include "utils/XMLLooseNodes.h"

#include <mutex>
#include <unordered_map>

namespace ondrel::internal {

namespace {

// Neither is ever destroyed: wrappers may die during static destruction.
std::mutex& Mutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}

std::unordered_map<void*, void const*>& Claims() {
  static auto* claims = new std::unordered_map<void*, void const*>();
  return *claims;
}

}  // namespace

void XMLLooseNodes::Claim(void* node, void const* owner) {
  std::lock_guard lock(Mutex());
  Claims()[node] = owner;
}

void XMLLooseNodes::Forget(void* node) {
  std::lock_guard lock(Mutex());
  Claims().erase(node);
}

bool XMLLooseNodes::Release(void* node, void const* owner) {
  std::lock_guard lock(Mutex());
  auto it = Claims().find(node);
  if (it == Claims().end() || it->second != owner)
    return false;
  Claims().erase(it);
  return true;
}

}  // namespace ondrel::internal
