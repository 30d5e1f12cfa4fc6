// Internal: answers the simplest location paths by walking the tree instead of running XPath.
//
// A simple path is "/n1/n2/.../nk" or "//n1/n2/.../nk" (1 <= k <= 32) where every step is a
// plain name: ASCII letters, digits, '_', '.', '-', not starting with a digit, '.' or '-', no
// prefix, and none of XPath's operator names (and, or, div, mod). Such a step selects the
// element children of that name in no namespace, exactly as XPath's name test does, so the walk
// gives the node set that XPath 1.0 gives, in document order. Anything else (predicates, axes,
// attributes, wildcards, functions, blanks, prefixes) is left to XPath.
//
// Pure functions of their arguments; any thread, for documents that thread may use.
#pragma once

#include <libxml/tree.h>

#include <string_view>
#include <vector>

namespace ondrel::internal {

class XMLPathWalk {
 public:
  // Parses `query`; IsSimple() says whether the walk can answer it.
  explicit XMLPathWalk(std::string_view query);

  bool IsSimple() const { return mSimple; }

  // The first match in document order, or null. Only when IsSimple().
  xmlNodePtr First(xmlDocPtr doc) const;
  // Appends every match in document order. Only when IsSimple().
  void All(xmlDocPtr doc, std::vector<xmlNodePtr>& nodes) const;

  static constexpr int kMaxSteps = 32;

 private:
  // Calls `found` for each match in document order until it returns false.
  template <typename Found>
  void Walk(xmlDocPtr doc, Found&& found) const;
  bool ChainMatches(xmlNodePtr node) const;
  bool StepMatches(xmlNodePtr node, int step) const;

  bool mSimple = false;
  bool mAnyDepth = false;  // "//" at the start
  int mStepCount = 0;
  std::string_view mSteps[kMaxSteps];
};

}  // namespace ondrel::internal
