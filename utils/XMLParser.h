// ArvoUtils::XMLParser — the one way the system reads and builds XML.
//
// A wrapper holds at most one document in its life (loaded once from text or a file) and owns
// everything it hands out: the document, every node list a query returns and every element it
// creates. Handles (void*) stay valid until the wrapper is destroyed, and no longer; callers
// never free them. The one exception is a node moved into another wrapper's document with
// addChildToNode(node, parent), which then lives as long as that document.
//
// Every operation returns normally and reports its outcome as bool/null; failures are log
// lines through the utility logger (utils/UtilityLogger.h) with the class name "XMLParser".
//
// Safety: text parses strictly, files in a repairing mode; neither loads external entities,
// DTDs or network resources, and the XML library's expansion and depth limits stay on. A
// document with more than 256 attributes in an element is refused (checked before the XML
// library's pairwise attribute checks); a file in an encoding whose markup characters are not
// the ASCII code units (EBCDIC, ISO-2022, UTF-7, ...) is refused as well.
//
// The document type rule (the host's own XML code applies the same one). A document type
// declaration is accepted only in these forms:
//   <!DOCTYPE name>
//   <!DOCTYPE name SYSTEM "uri">  and  <!DOCTYPE name PUBLIC "id" "uri">  (never read)
//   any of them with an internal subset "[...]" holding nothing but white space, comments
//   (<!-- -->) and processing instructions (<? ?>); "[]" is the empty subset.
// Any declaration in the internal subset (<!ENTITY, <!ATTLIST, <!ELEMENT, <!NOTATION) or
// parameter-entity reference (%name;) refuses the whole document at load, text or file, at the
// first one met: entities would expand without bound when a value is read, and attribute
// defaults would give elements attributes that no start tag shows (past the attribute limit,
// checked pairwise by the parser). With libxml2 this is the SAX handlers entityDecl,
// unparsedEntityDecl, attributeDecl, elementDecl, notationDecl and getParameterEntity each
// stopping the parser (xmlStopParser); attributeDecl frees the enumeration it is handed.
//
// Whitespace-only text between elements is dropped, so pretty-printed and compact documents
// answer every query alike. Queries are XPath 1.0 location paths. The XML library's own error
// messages never reach stderr: they become the descriptions in the log lines, and handlers a
// host installed in that library are left as they were.
//
// Node kinds handed out: element, attribute, text (CDATA included), comment, processing
// instruction and entity reference; queries never give document or namespace nodes. Only
// elements have children here (getChildrenNodeList, the node-text and map operations).
//
// Threads: a wrapper is used by one thread at a time; separate wrappers may be used on
// separate threads at once. Each thread keeps one XPath context with its compiled queries and
// one parser context for strict parses, freed when the thread ends.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "utils/UtilityExport.h"
#include "utils/UtilityLogger.h"

namespace ArvoUtils {

class ONDREL_UTILS_EXPORT XMLParser {
 public:
  XMLParser();
  // `logger` is a UtilityLogger* that receives this wrapper's log lines (may be null).
  explicit XMLParser(void* logger);
  ~XMLParser();
  XMLParser(XMLParser const&) = delete;
  XMLParser& operator=(XMLParser const&) = delete;

  void setLogger(void* logger);

  // Loading. A second load on a loaded wrapper is refused; a failed load leaves it empty.
  // Text is always decoded as UTF-8 and must be well-formed, namespaces included; it must start
  // with '<', an XML blank or the UTF-8 byte-order mark, without a NUL among its first four
  // bytes (utils/XMLInputLimits.h: nothing the XML library could take for another encoding). A file
  // is decoded by its declaration or byte-order mark and repaired where the XML library can; it
  // fails when nothing with a root element is left or the parser stopped at a limit.
  [[nodiscard]] bool initWithXMLString(const std::string& xml);
  [[nodiscard]] bool initWithXMLPath(const std::string& path);
  // The same with a bound: a file of more than `maxBytes` bytes is refused before its content
  // is read, and one that grows meanwhile is read no further than one byte past the bound.
  [[nodiscard]] bool initWithXMLPath(const std::string& path, std::size_t maxBytes);
  bool isInitialized();
  bool isInvalidAccess();

  // Queries. On failure, out-parameters keep what the caller put in them. Matches come in
  // document order; a query whose result is not a node set (e.g. "count(/a)") is an error.
  bool nodeExistsXQuery(const std::string& query);
  bool stringValueForXQuery(const std::string& query, std::string& value);
  // Appends the text content of each match to `values`; never clears it.
  bool stringValueListForXQuery(const std::string& query, std::vector<std::string>& values,
                                int* count);
  void* getNodeForXQuery(const std::string& query);
  void* getNodeListForXQuery(const std::string& query, int* count);

  // Node lists and nodes.
  void* getNodeAtIndexFromNodeList(void* list, int index);
  bool getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value);
  void* getChildrenNodeList(void* node, int* count);
  [[nodiscard]] bool getRootNode(void*& root);
  [[nodiscard]] bool getNodeTag(void* node, std::string& name);

  // Node text.
  [[nodiscard]] bool getXMLStringOfNode(void* node, std::string& xml);
  [[nodiscard]] bool getNodeXMLString(void* node, std::string& xml);
  [[nodiscard]] bool getNodeFirstChildString(void* node, std::string& xml);

  // Maps (first entry wins on a repeated key). getMapFromNode keys the element children only;
  // getMapOfNode gives nothing for text and comments. getNodeTag gives "prefix:name" as
  // written, and the empty name for kinds without one.
  std::map<std::string, std::string> getMapFromNode(void* node);
  std::map<std::string, std::string> getMapOfNode(void* node);
  std::map<std::string, std::string> getAttrsMapOfNode(void* node);

  // Building and editing. Names must be XML names and texts UTF-8. An empty value adds no text
  // node. An attribute of an existing name gets the new value.
  [[nodiscard]] bool createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                                void*& node);
  [[nodiscard]] bool addChildToNode(const std::string& name, const std::string& value,
                                    void* parent);
  [[nodiscard]] bool addChildToNode(const std::string& name, const std::string& value, void* parent,
                                    void*& newNode);
  // Moves `newNode` (of this or another wrapper) under `parent` of this wrapper's document,
  // as its last child. Refused (false) when `parent` is not an element, `newNode` is an
  // attribute, or `parent` lies inside `newNode`. Both wrappers on one thread during the move.
  [[nodiscard]] bool addChildToNode(void* newNode, void* parent);
  [[nodiscard]] bool addAttributeToNode(void* node, const std::string& name,
                                        const std::string& value);
  // deleteNode detaches; the node stays valid (and can be moved back) until the wrapper dies.
  [[nodiscard]] bool deleteNode(void* node);
  // The first match's content becomes `value` as text. Children an element loses stay valid,
  // detached, like deleted nodes.
  [[nodiscard]] bool setValueForXQuery(const std::string& query, const std::string& value);

  // Output: the whole document pretty-printed, always UTF-8 with a declaration naming UTF-8
  // (the document keeps whatever encoding it declares).
  [[nodiscard]] bool getXMLString(std::string& xml);
  // Atomic, as FileUtils::CreateFileWithContentAtPath writes: a reader of `path` sees the old
  // file or the whole new one (sibling temporary file, fsync, rename); an existing file keeps
  // its owner, group and mode (a caller that cannot keep owner and group writes nothing), a new
  // one gets 0666 minus the umask; a symbolic link at `path` is replaced, never written
  // through. An empty path or a missing document writes nothing. A failed write returns false
  // without a log line.
  [[nodiscard]] bool writeXMLToFilePathInUTF8(const std::string& path);

 private:
  // Runs `query` on the document and returns a new node list entered into the owned-object
  // list (empty on failure). `error` receives the library's description on failure and is
  // left empty on success.
  void* evaluateQuery(const std::string& query, std::string& error);
  // The document that holds free-standing elements: the loaded one, else a private one made
  // on first use.
  void* documentForNewNodes();
  // Records that this wrapper frees `node` (an xmlNode without parent) unless it is put into
  // a tree again first.
  void letLoose(void* node);
  // Detaches `node` from wherever it is and appends it as the last child of the element
  // `parent`, adopting it into `parent`'s document. Refuses kinds that cannot be children and
  // moves that would put a node inside itself.
  [[nodiscard]] bool attachNode(void* node, void* parent);
  // Logs the first line of the no-document check when there is no document.
  bool noDocument();
  // The single-result queries: the document check (else `noDocumentLine`), the query (its
  // node list owned as usual) and the first match (else `noMatchLine`); both lines take the
  // query as their one argument.
  void* firstMatch(const std::string& query, char const* noDocumentLine, char const* noMatchLine);
  // The map operations' checks: a document (else `noDocumentLine` after the first line) and a
  // node.
  bool mapNodeUsable(void* node, char const* noDocumentLine);

  void* mLogger = nullptr;
  // Entries are ondrel::internal::XMLOwnedObject* (utils/XMLOwnedObject.h).
  std::vector<void*> mOwnedObjects;
  void* mDocument = nullptr;         // xmlDoc*, freed by the destructor after mOwnedObjects
  void* mScratchDocument = nullptr;  // xmlDoc*, likewise
};

}  // namespace ArvoUtils
