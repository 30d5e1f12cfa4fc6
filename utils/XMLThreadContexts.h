// Internal: the calling thread's own libxml2 contexts, kept from one operation to the next:
// an XPath context with the queries compiled on it, so that a query neither builds a context
// (with its function table) nor compiles its text again each time, and a parser context, so
// that a parse does not set one up (tens of allocations) each time.
//
// The context carries XMLErrorCapture::Handler, so errors reach the thread's innermost
// capture; callers open one. Compiled queries hold no document: a query compiled for one
// document runs on any other. At most kMaxQueries are kept per thread (all are dropped when a
// new one would exceed that). A thread's cache is freed when the thread ends; a query made
// after that (during the thread's own exit) uses a context of its own, as before.
//
// One thread; each thread has its own cache.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>

namespace ondrel::internal {

class XMLThreadContexts {
 public:
  static constexpr std::size_t kMaxQueries = 64;

  // Evaluates `query` with the document node of `doc` as the context node. Null when the query
  // cannot be compiled or evaluated; the caller frees the result with xmlXPathFreeObject.
  static xmlXPathObjectPtr Evaluate(xmlDocPtr doc, std::string const& query);

  // A parser context prepared by `prepare` when it was made (error handlers and the like), for
  // one parse; hand it back with ReleaseParser. While one is out (or after the thread's end) a
  // fresh context is made and freed on release, so parses may nest. Each parse has a string
  // dictionary of its own, which the document it makes keeps: no two documents share one.
  static xmlParserCtxtPtr AcquireParser(void (*prepare)(xmlParserCtxtPtr));
  static void ReleaseParser(xmlParserCtxtPtr context);
};

}  // namespace ondrel::internal
