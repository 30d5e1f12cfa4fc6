// Internal: one entry of an XMLParser's owned-object list. A node-list handle given out by the
// wrapper is a pointer to an entry of kind NodeList. Entries are made and destroyed only by
// their wrapper, on its thread.
#pragma once

#include <libxml/tree.h>

#include <vector>

namespace ondrel::internal {

struct XMLOwnedObject {
  enum class Kind {
    NodeList,   // `nodes`: the result of a query or of getChildrenNodeList
    LooseNode,  // `node`: a node the wrapper let loose (created or detached); see XMLLooseNodes
  };

  explicit XMLOwnedObject(Kind k) : kind(k) {}

  Kind kind;
  xmlNodePtr node = nullptr;
  std::vector<xmlNodePtr> nodes;
};

}  // namespace ondrel::internal
