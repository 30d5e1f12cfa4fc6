// Internal: XPath evaluation through the calling thread's own XPath context and its compiled
// queries, so that a query neither builds a context (with its function table) nor compiles its
// text again each time.
//
// The context carries XMLErrorCapture::XPathHandler, so errors reach the thread's innermost
// capture; callers open one. Compiled queries hold no document: a query compiled for one
// document runs on any other. At most kMaxQueries are kept per thread (all are dropped when a
// new one would exceed that). A thread's cache is freed when the thread ends; a query made
// after that (during the thread's own exit) uses a context of its own, as before.
//
// One thread; each thread has its own cache.
#pragma once

#include <libxml/xpath.h>

#include <string>

namespace ondrel::internal {

class XMLQueryCache {
 public:
  static constexpr std::size_t kMaxQueries = 64;

  // Evaluates `query` with the document node of `doc` as the context node. Null when the query
  // cannot be compiled or evaluated; the caller frees the result with xmlXPathFreeObject.
  static xmlXPathObjectPtr Evaluate(xmlDocPtr doc, std::string const& query);
};

}  // namespace ondrel::internal
