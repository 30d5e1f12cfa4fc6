#include "utils/XMLThreadContexts.h"

#include <libxml/parserInternals.h>
#include <libxml/xpathInternals.h>

#include <unordered_map>

#include "utils/XMLErrorCapture.h"

namespace ondrel::internal {

namespace {

// Gives a kept parser context a new dictionary after a parse. The document a parse makes keeps
// the dictionary it was parsed with (names and short texts are interned there), so no two
// documents share one: libxml2's dictionaries are not safe to use from two threads at once, and
// a wrapper may move to another thread while this one parses on. The context's own strings in
// the dictionary are looked up again, as making a context does. False when memory runs out.
bool RenewDictionary(xmlParserCtxtPtr context) {
  xmlDictPtr fresh = xmlDictCreate();
  if (fresh == nullptr)
    return false;
  xmlDictSetLimit(fresh, XML_MAX_DICTIONARY_LIMIT);
  xmlDictFree(context->dict);
  context->dict = fresh;
  context->str_xml = xmlDictLookup(fresh, BAD_CAST "xml", 3);
  context->str_xmlns = xmlDictLookup(fresh, BAD_CAST "xmlns", 5);
  context->str_xml_ns = xmlDictLookup(fresh, XML_XML_NAMESPACE, 36);
  return context->str_xml != nullptr && context->str_xmlns != nullptr &&
         context->str_xml_ns != nullptr;
}

struct ThreadQueries {
  xmlXPathContextPtr context = nullptr;
  std::unordered_map<std::string, xmlXPathCompExprPtr> compiled;
  xmlParserCtxtPtr parser = nullptr;
  bool parserOut = false;

  ~ThreadQueries() {
    for (auto& entry : compiled)
      xmlXPathFreeCompExpr(entry.second);
    if (context != nullptr)
      xmlXPathFreeContext(context);
    if (parser != nullptr && !parserOut)
      xmlFreeParserCtxt(parser);
  }
};

// The state is a plain pointer, valid or null at any time; the holder's destructor, run at
// thread exit, frees it and marks the thread as done so nothing is made again.
thread_local ThreadQueries* tQueries = nullptr;
thread_local bool tThreadEnded = false;

struct Holder {
  void attach() {}
  ~Holder() {
    delete tQueries;
    tQueries = nullptr;
    tThreadEnded = true;
  }
};
thread_local Holder tHolder;

xmlXPathContextPtr NewContext(xmlDocPtr doc) {
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  if (context != nullptr)
    context->error = &XMLErrorCapture::Handler;
  return context;
}

ThreadQueries* Queries() {
  if (tQueries != nullptr || tThreadEnded)
    return tQueries;
  xmlXPathContextPtr context = NewContext(nullptr);
  if (context == nullptr)
    return nullptr;
  tHolder.attach();
  tQueries = new ThreadQueries();
  tQueries->context = context;
  return tQueries;
}

}  // namespace

xmlXPathObjectPtr XMLThreadContexts::Evaluate(xmlDocPtr doc, std::string const& query) {
  ThreadQueries* queries = Queries();
  if (queries == nullptr) {
    xmlXPathContextPtr context = NewContext(doc);
    if (context == nullptr)
      return nullptr;
    context->node = reinterpret_cast<xmlNodePtr>(doc);
    xmlXPathObjectPtr result =
        xmlXPathEval(reinterpret_cast<xmlChar const*>(query.c_str()), context);
    xmlXPathFreeContext(context);
    return result;
  }
  xmlXPathContextPtr context = queries->context;
  context->doc = doc;
  context->node = reinterpret_cast<xmlNodePtr>(doc);
  auto found = queries->compiled.find(query);
  if (found == queries->compiled.end()) {
    xmlXPathCompExprPtr compiled =
        xmlXPathCtxtCompile(context, reinterpret_cast<xmlChar const*>(query.c_str()));
    if (compiled == nullptr)
      return nullptr;
    if (queries->compiled.size() >= kMaxQueries) {
      for (auto& entry : queries->compiled)
        xmlXPathFreeCompExpr(entry.second);
      queries->compiled.clear();
    }
    try {
      found = queries->compiled.emplace(query, compiled).first;
    } catch (...) {
      xmlXPathFreeCompExpr(compiled);
      throw;
    }
  }
  xmlXPathObjectPtr result = xmlXPathCompiledEval(found->second, context);
  // Nothing of this document stays reachable from the thread's context.
  context->doc = nullptr;
  context->node = nullptr;
  return result;
}

xmlParserCtxtPtr XMLThreadContexts::AcquireParser(void (*prepare)(xmlParserCtxtPtr)) {
  ThreadQueries* queries = Queries();
  if (queries != nullptr && !queries->parserOut) {
    if (queries->parser == nullptr) {
      queries->parser = xmlNewParserCtxt();
      if (queries->parser == nullptr)
        return nullptr;
      prepare(queries->parser);
    }
    queries->parserOut = true;
    return queries->parser;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (context != nullptr)
    prepare(context);
  return context;
}

void XMLThreadContexts::ReleaseParser(xmlParserCtxtPtr context) {
  if (context == nullptr)
    return;
  ThreadQueries* queries = tQueries;
  if (queries == nullptr || context != queries->parser) {
    xmlFreeParserCtxt(context);
    return;
  }
  queries->parserOut = false;
  // Drops the input (a copy of the document's bytes) until the next parse.
  xmlCtxtReset(context);
  if (!RenewDictionary(context)) {
    xmlFreeParserCtxt(context);
    queries->parser = nullptr;
  }
}

}  // namespace ondrel::internal
