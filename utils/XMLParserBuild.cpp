// XMLParser: node text, maps, building, editing and output (loading and queries are in
// XMLParser.cpp).
//
// Nodes are linked by hand rather than with xmlAddChild, which merges adjacent text nodes and
// frees one of them, and replaces attributes of the same name by freeing the old one: either
// would leave a handed-out handle dangling.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>

#include "utils/FileUtilsInternal.h"
#include "utils/UtilityLog.h"
#include "utils/XMLErrorCapture.h"
#include "utils/XMLLooseNodes.h"
#include "utils/XMLNodeText.h"
#include "utils/XMLOwnedObject.h"
#include "utils/XMLParser.h"

namespace ArvoUtils {

namespace {

using ondrel::internal::DocumentMarkupUTF8;
using ondrel::internal::IsUTF8Text;
using ondrel::internal::NodeMarkup;
using ondrel::internal::NodeQualifiedName;
using ondrel::internal::NodeTextContent;
using ondrel::internal::UtilityLog;
using ondrel::internal::XMLErrorCapture;
using ondrel::internal::XMLLooseNodes;
using ondrel::internal::XMLOwnedObject;

// Severity values passed to UtilityLog. Here only setValueForXQuery logs at kError; the other
// methods report at kDebug.
constexpr int kDebug = 20;
constexpr int kError = 40;
constexpr char kClass[] = "XMLParser";

using Map = std::map<std::string, std::string>;

xmlNodePtr AsNode(void* handle) {
  return static_cast<xmlNodePtr>(handle);
}

// Borrows the string's buffer without copying, so the result is good only while `text` lives
// unchanged.
xmlChar const* X(std::string const& text) {
  return reinterpret_cast<xmlChar const*>(text.c_str());
}

// xmlValidateName returns 0 for a valid name, and its second argument 0 allows no surrounding
// blanks. A colon is accepted, so "p:item" passes while "", "1a" and "a b" fail. The UTF-8 check
// comes first because the library reads the bytes as UTF-8.
bool IsValidName(std::string const& name) {
  return !name.empty() && IsUTF8Text(name) && xmlValidateName(X(name), 0) == 0;
}

// Children in the wrapper's sense: only elements have them.
xmlNodePtr FirstChild(xmlNodePtr node) {
  // In libxml2 other kinds use `children` differently: an attribute's holds its value text and an
  // entity reference's points at the entity's declaration. Neither may be walked as child nodes.
  return node->type == XML_ELEMENT_NODE ? node->children : nullptr;
}

// Links `child` in last place without merging or freeing anything. `child` must already be
// unlinked and belong to the parent's document, since its old neighbours and its `doc` are not
// touched. With children a, b and a new c: c.prev = b, b.next = c, last = c. Attributes may be
// passed as `parent`, because xmlAttr begins with the same link fields as xmlNode.
void AppendChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last != nullptr) {
    parent->last->next = child;
  } else {
    parent->children = child;
  }
  parent->last = child;
}

// A free-standing element of `doc` named `name` with `value` as its one text child (none when
// empty); null when the name or value is not acceptable or memory runs out.
xmlNodePtr NewElement(xmlDocPtr doc, std::string const& name, std::string const& value) {
  if (!IsValidName(name) || !IsUTF8Text(value))
    return nullptr;
  // The content argument stays null because xmlNewDocNode would parse it for entity references.
  // The text node made below takes the value literally, so "a&b" stays those three characters in
  // the tree.
  xmlNodePtr element = xmlNewDocNode(doc, nullptr, X(name), nullptr);
  if (element == nullptr || value.empty())
    return element;
  xmlNodePtr text = xmlNewDocTextLen(doc, X(value), static_cast<int>(value.size()));
  if (text == nullptr) {
    // The element is not yet registered with any owner, so it has to be freed here.
    xmlFreeNode(element);
    return nullptr;
  }
  AppendChild(element, text);
  return element;
}

// Lists the kinds that may stand in an element's child list. Attributes are refused because they
// hang on the separate `properties` list.
bool CanBeChild(xmlNodePtr node) {
  switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Checks everything before changing anything, so a refused move leaves both trees as they were.
// Both handles must be non-null; callers check that.
bool XMLParser::attachNode(void* nodeHandle, void* parentHandle) {
  xmlNodePtr node = AsNode(nodeHandle);
  xmlNodePtr parent = AsNode(parentHandle);
  if (parent->type != XML_ELEMENT_NODE || !CanBeChild(node) || parent->doc == nullptr) {
    return false;
  }
  // Walks from `parent` to the top. For a/b, moving a under b meets a on the second step and is
  // refused, as is moving a node under itself; either would make a cycle cut off from the
  // document.
  for (xmlNodePtr up = parent; up != nullptr; up = up->parent) {
    if (up == node)
      return false;
  }
  XMLErrorCapture capture;
  if (node->doc != parent->doc) {
    // Unlinks the node, moves its strings and namespace references into the new document.
    if (xmlDOMWrapAdoptNode(nullptr, node->doc, node, parent->doc, parent, 0) != 0) {
      // A failed adoption may already have taken the node out of its tree. Then no tree frees it
      // any more, so this wrapper takes it over and the handle stays valid.
      if (node->parent == nullptr)
        letLoose(node);
      return false;
    }
    // The adoption uses `parent` only to resolve namespaces and does not link the node there.
    AppendChild(parent, node);
  } else {
    // Unlinking must come first: AppendChild overwrites the node's sibling links, and the old
    // neighbours would go on pointing at it. It also makes a move within one parent work: a, b, c
    // becomes b, c, a when a is moved.
    xmlUnlinkNode(node);
    AppendChild(parent, node);
    // Runs after linking, because namespace declarations are looked up through the new ancestors.
    if (node->type == XML_ELEMENT_NODE)
      xmlDOMWrapReconcileNamespaces(nullptr, node, 0);
  }
  // The tree now frees the node. Leaving it recorded as loose would free it a second time.
  XMLLooseNodes::Forget(node);
  return true;
}

bool XMLParser::getXMLStringOfNode(void* node, std::string& xml) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error invalid access in getNodeXMLStringOfNode");
    return false;
  }
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeXMLString, node is null");
    return false;
  }
  return NodeMarkup(AsNode(node), xml);
}

// Gives the markup of the first child that is not a comment: for <a><!--x--><b/>t</a> that is
// <b/>, not the whole content. An element holding only comments returns false without a log line.
bool XMLParser::getNodeXMLString(void* node, std::string& xml) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeXMLString");
    return false;
  }
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeXMLString, node is null");
    return false;
  }
  xmlNodePtr child = FirstChild(AsNode(node));
  if (child == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeXMLString, current node is null");
    return false;
  }
  for (; child != nullptr; child = child->next) {
    if (child->type != XML_COMMENT_NODE)
      return NodeMarkup(child, xml);
  }
  return false;
}

// Unlike getNodeXMLString this does not skip comments: <a><!--x--><b/></a> gives <!--x-->.
bool XMLParser::getNodeFirstChildString(void* node, std::string& xml) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeFirstChildString");
    return false;
  }
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeFirstChildString, node is null!");
    return false;
  }
  xmlNodePtr child = FirstChild(AsNode(node));
  if (child == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getNodeFirstChildString, curNode is null!");
    return false;
  }
  return NodeMarkup(child, xml);
}

bool XMLParser::mapNodeUsable(void* node, char const* noDocumentLine) {
  if (noDocument()) {
    UtilityLog(mLogger, kDebug, kClass, noDocumentLine);
    return false;
  }
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "getMapFromNode ... node is null");
    return false;
  }
  return true;
}

// For <r><k>1</k><k>2</k><m>3</m></r> the result is k=1, m=3, since emplace leaves an existing key
// alone. A failed check and an element without element children both give an empty map.
Map XMLParser::getMapFromNode(void* node) {
  Map map;
  if (!mapNodeUsable(node, "Error in getMapFromNode"))
    return map;
  // Only element children have names to key by.
  for (xmlNodePtr child = FirstChild(AsNode(node)); child != nullptr; child = child->next) {
    if (child->type != XML_ELEMENT_NODE)
      continue;
    std::string text;
    (void)NodeTextContent(child, text);
    map.emplace(NodeQualifiedName(child), std::move(text));
  }
  return map;
}

// At most one entry: the node's own name and its text content.
Map XMLParser::getMapOfNode(void* node) {
  Map map;
  if (!mapNodeUsable(node, "Error in getMapOfNode"))
    return map;
  xmlNodePtr n = AsNode(node);
  if (n->type == XML_COMMENT_NODE || n->type == XML_TEXT_NODE ||
      n->type == XML_CDATA_SECTION_NODE) {
    return map;
  }
  std::string text;
  (void)NodeTextContent(n, text);
  map.emplace(NodeQualifiedName(n), std::move(text));
  return map;
}

Map XMLParser::getAttrsMapOfNode(void* node) {
  Map map;
  if (!mapNodeUsable(node, "Error in getMapFromNode"))
    return map;
  xmlNodePtr n = AsNode(node);
  if (n->type != XML_ELEMENT_NODE)
    return map;
  // Namespace declarations are not included, because libxml2 keeps them in `nsDef` rather than
  // among the properties.
  for (xmlAttrPtr attr = n->properties; attr != nullptr; attr = attr->next) {
    std::string value;
    (void)NodeTextContent(reinterpret_cast<xmlNodePtr>(attr), value);
    map.emplace(NodeQualifiedName(reinterpret_cast<xmlNodePtr>(attr)), std::move(value));
  }
  return map;
}

// Works before any document is loaded, since documentForNewNodes then supplies the private one.
// `node` is set only on success.
bool XMLParser::createNodeWithNameAndValue(const std::string& name, const std::string& value,
                                           void*& node) {
  XMLErrorCapture capture;
  auto* doc = static_cast<xmlDocPtr>(documentForNewNodes());
  xmlNodePtr element = doc != nullptr ? NewElement(doc, name, value) : nullptr;
  if (element == nullptr) {
    UtilityLog(mLogger, kDebug, kClass,
               "Error in createNodeWithNameAndValue, XML Not initialized.");
    return false;
  }
  // Until the element is attached somewhere no tree owns it, so it must be recorded before the
  // handle goes out.
  letLoose(element);
  node = element;
  return true;
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value, void* parent) {
  void* ignored = nullptr;
  return addChildToNode(name, value, parent, ignored);
}

bool XMLParser::addChildToNode(const std::string& name, const std::string& value, void* parent,
                               void*& newNode) {
  if (parent == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in createNodeWithNameAndValue, node is null!");
    return false;
  }
  // An element of the document new nodes are made in gets its child directly: the same tree
  // as creating it loose and moving it there, without the loose node's bookkeeping.
  xmlNodePtr const target = AsNode(parent);
  if (target->type == XML_ELEMENT_NODE && target->doc != nullptr &&
      target->doc == documentForNewNodes()) {
    XMLErrorCapture capture;
    xmlNodePtr element = NewElement(target->doc, name, value);
    if (element == nullptr) {
      UtilityLog(mLogger, kDebug, kClass,
                 "Error in createNodeWithNameAndValue, XML Not initialized.");
      UtilityLog(mLogger, kDebug, kClass,
                 "createNodeWithNameAndValue fails inside addChildToNode!");
      return false;
    }
    AppendChild(target, element);
    newNode = element;
    return true;
  }
  // Reached when the parent is not an element or lives in another document. attachNode then adopts
  // the new element or refuses; a refused one stays loose and is freed with this wrapper.
  // `newNode` is set only on success.
  void* created = nullptr;
  if (!createNodeWithNameAndValue(name, value, created) || !attachNode(created, parent)) {
    UtilityLog(mLogger, kDebug, kClass, "createNodeWithNameAndValue fails inside addChildToNode!");
    return false;
  }
  newNode = created;
  return true;
}

bool XMLParser::addChildToNode(void* newNode, void* parent) {
  if (newNode == nullptr || parent == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in addChildToNode, newNode or node is null!");
    return false;
  }
  if (!attachNode(newNode, parent)) {
    UtilityLog(mLogger, kDebug, kClass, "Error in addChildToNode, cannot move the node there!");
    return false;
  }
  return true;
}

bool XMLParser::addAttributeToNode(void* node, const std::string& name, const std::string& value) {
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in addAttributeToNode, node is null!");
    return false;
  }
  xmlNodePtr element = AsNode(node);
  XMLErrorCapture capture;
  // The order matters: xmlSetProp runs only once the kind, name and value have passed, so a
  // rejected call changes nothing.
  if (element->type != XML_ELEMENT_NODE || !IsValidName(name) || !IsUTF8Text(value) ||
      xmlSetProp(element, X(name), X(value)) == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in addAttributeToNode, invalid name or value!");
    return false;
  }
  return true;
}

bool XMLParser::deleteNode(void* node) {
  if (node == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in deleteNode, node is null!");
    return false;
  }
  xmlNodePtr n = AsNode(node);
  // A node without a parent is already detached, so deleting it again succeeds and changes
  // nothing. The root element does have a parent, the document node, and can be deleted.
  if (n->parent != nullptr) {
    xmlUnlinkNode(n);
    letLoose(n);
  }
  return true;
}

bool XMLParser::setValueForXQuery(const std::string& query, const std::string& value) {
  if (mDocument == nullptr) {
    UtilityLog(mLogger, kError, kClass, "setValueForXQuery...XMLParser not initialized");
    return false;
  }
  if (query.empty() || !IsUTF8Text(value)) {
    UtilityLog(mLogger, kError, kClass, "setValueForXQuery...invalid arguments");
    return false;
  }
  std::string error;
  auto* list = static_cast<XMLOwnedObject*>(evaluateQuery(query, error));
  // The list belongs to the wrapper even when the query fails, so no path here frees it.
  if (!error.empty() || list->nodes.empty()) {
    UtilityLog(mLogger, kDebug, kClass, "Node count < 0 in getNodeForXQuery for query - %s",
               query.c_str());
    UtilityLog(mLogger, kError, kClass, "setValueForXQuery...no node for XQuery");
    return false;
  }
  xmlNodePtr target = list->nodes.front();
  XMLErrorCapture capture;
  switch (target->type) {
    case XML_ELEMENT_NODE: {
      // The old children may have been handed out: they stay alive, detached.
      while (xmlNodePtr child = target->children) {
        // Unlinking advances `target->children` to the next sibling, which is what ends the loop.
        xmlUnlinkNode(child);
        letLoose(child);
      }
      // Takes the value literally; xmlNodeSetContent on an element would parse it for entity
      // references.
      xmlNodePtr text = xmlNewDocText(target->doc, X(value));
      if (text == nullptr)
        return false;
      AppendChild(target, text);
      return true;
    }
    case XML_ATTRIBUTE_NODE: {
      auto* attr = reinterpret_cast<xmlAttrPtr>(target);
      // The document's ID table is keyed by value, so the old entry must go while the old value is
      // still in place, and the new one is added after the change. The flag is read first because
      // xmlRemoveID clears `atype`.
      bool const isId = attr->atype == XML_ATTRIBUTE_ID;
      if (isId)
        xmlRemoveID(target->doc, attr);
      xmlFreeNodeList(attr->children);
      // AppendChild reads `last`, which would otherwise point at the freed text.
      attr->children = attr->last = nullptr;
      xmlNodePtr text = xmlNewDocText(target->doc, X(value));
      if (text != nullptr)
        AppendChild(target, text);
      if (isId)
        xmlAddID(nullptr, target->doc, X(value), attr);
      return text != nullptr;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      // For these kinds the content is replaced in place and taken literally, so the node's handle
      // stays valid.
      xmlNodeSetContent(target, X(value));
      return true;
    default:
      UtilityLog(mLogger, kError, kClass, "setValueForXQuery...invalid arguments");
      return false;
  }
}

// Covers only the loaded document; loose elements do not appear until they are attached to it.
bool XMLParser::getXMLString(std::string& xml) {
  if (mDocument == nullptr) {
    UtilityLog(mLogger, kDebug, kClass, "Error in getXMLString");
    return false;
  }
  return DocumentMarkupUTF8(static_cast<xmlDocPtr>(mDocument), xml);
}

bool XMLParser::writeXMLToFilePathInUTF8(const std::string& path) {
  if (path.empty() || mDocument == nullptr)
    return false;
  std::string bytes;
  // The whole output is built in memory first, so a failed serialization leaves the file at `path`
  // untouched.
  if (!DocumentMarkupUTF8(static_cast<xmlDocPtr>(mDocument), bytes))
    return false;
  return ondrel::internal::WriteFileAtomically(path, bytes);
}

}  // namespace ArvoUtils
