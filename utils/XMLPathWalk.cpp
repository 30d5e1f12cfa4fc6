// Absolute paths descend from the document, keeping only children whose name is the next step;
// depth-first in child order is document order. Paths starting with "//" visit every element
// in document order and keep those whose own name and whose ancestors' names, read upwards,
// spell the steps backwards. Only elements are descended into: they are the only nodes XPath's
// child and descendant axes enter here (an entity reference's children are its declaration).
#include "utils/XMLPathWalk.h"

#include <cstring>

namespace ondrel::internal {

namespace {

bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool IsPlainName(std::string_view step) {
  if (step.empty() || !IsNameStart(step.front()))
    return false;
  for (char c : step) {
    if (!IsNameChar(c))
      return false;
  }
  return step != "and" && step != "or" && step != "div" && step != "mod";
}

bool NameIs(xmlNodePtr node, std::string_view name) {
  if (node->type != XML_ELEMENT_NODE || node->ns != nullptr || node->name == nullptr)
    return false;
  auto const* text = reinterpret_cast<char const*>(node->name);
  return std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '\0';
}

}  // namespace

XMLPathWalk::XMLPathWalk(std::string_view query) {
  if (query.size() < 2 || query.front() != '/')
    return;
  std::string_view rest = query.substr(1);
  if (rest.front() == '/') {
    mAnyDepth = true;
    rest.remove_prefix(1);
  }
  for (;;) {
    std::size_t const slash = rest.find('/');
    std::string_view const step = rest.substr(0, slash);
    if (!IsPlainName(step) || mStepCount == kMaxSteps)
      return;
    mSteps[mStepCount++] = step;
    if (slash == std::string_view::npos)
      break;
    rest.remove_prefix(slash + 1);
  }
  mSimple = true;
}

bool XMLPathWalk::StepMatches(xmlNodePtr node, int step) const {
  return NameIs(node, mSteps[step]);
}

bool XMLPathWalk::ChainMatches(xmlNodePtr node) const {
  for (int step = mStepCount - 1; step >= 0; --step) {
    if (node == nullptr || !StepMatches(node, step))
      return false;
    node = node->parent;
  }
  return true;
}

template <typename Found>
void XMLPathWalk::Walk(xmlDocPtr doc, Found&& found) const {
  if (doc == nullptr)
    return;
  auto const start = reinterpret_cast<xmlNodePtr>(doc);
  if (mAnyDepth) {
    // Pre-order over the elements below the document.
    xmlNodePtr node = doc->children;
    while (node != nullptr) {
      if (node->type == XML_ELEMENT_NODE) {
        if (ChainMatches(node) && !found(node))
          return;
        if (node->children != nullptr) {
          node = node->children;
          continue;
        }
      }
      while (node->next == nullptr) {
        node = node->parent;
        if (node == nullptr || node == start)
          return;
      }
      node = node->next;
    }
    return;
  }
  // Depth-first along the steps; path[d] is the node chosen at step d.
  xmlNodePtr path[kMaxSteps];
  int depth = 0;
  path[0] = doc->children;
  while (depth >= 0) {
    xmlNodePtr node = path[depth];
    while (node != nullptr && !StepMatches(node, depth))
      node = node->next;
    if (node == nullptr) {
      if (--depth >= 0)
        path[depth] = path[depth]->next;
      continue;
    }
    path[depth] = node;
    if (depth == mStepCount - 1) {
      if (!found(node))
        return;
      path[depth] = node->next;
    } else {
      ++depth;
      path[depth] = node->children;
    }
  }
}

xmlNodePtr XMLPathWalk::First(xmlDocPtr doc) const {
  xmlNodePtr first = nullptr;
  Walk(doc, [&first](xmlNodePtr node) {
    first = node;
    return false;
  });
  return first;
}

void XMLPathWalk::All(xmlDocPtr doc, std::vector<xmlNodePtr>& nodes) const {
  Walk(doc, [&nodes](xmlNodePtr node) {
    nodes.push_back(node);
    return true;
  });
}

}  // namespace ondrel::internal
