// Internal: who frees a node that hangs in no document tree.
//
// A node leaves its tree when a wrapper detaches it (deleteNode, or setValueForXQuery dropping
// an element's children) or is created free-standing. It must then be freed exactly once, by
// the wrapper that let it loose, unless it is put into a tree again before that wrapper dies.
// Because the move that puts it back may be made by another wrapper (which cannot tell the
// first one), the claims are kept here, process-wide: Claim when a node is let loose, Forget
// when it gets a parent, and Release at the owner's destruction, which answers whether the
// owner still holds the claim (and must free the node). Only the node's address is used, never
// its content, so a claim on a node already freed elsewhere is harmless.
//
// Thread-safe.
#pragma once

namespace ondrel::internal {

class XMLLooseNodes {
 public:
  static void Claim(void* node, void const* owner);
  static void Forget(void* node);
  static bool Release(void* node, void const* owner);
};

}  // namespace ondrel::internal
