// Written by hand with XmlDocument rather than through the library's MessageObject: the host
// reaches the library only through dlopen, and linking it as well would load a second copy.
#include "host/xml/CommandDocument.h"

#include "host/xml/XmlDocument.h"

namespace ondrel::host {
namespace {

// Prepares an embedded payload for a one-line document: CDATA sections become the equivalent
// text, so that their line breaks can be written as character references; comments and
// processing instructions carry no data and have their line breaks turned into blanks.
void FlattenForOneLine(xmlNodePtr node) {
  for (xmlNodePtr child = node->children; child != nullptr;) {
    xmlNodePtr next = child->next;
    if (child->type == XML_CDATA_SECTION_NODE) {
      xmlNodePtr text = xmlNewDocText(child->doc, child->content);
      xmlReplaceNode(child, text);
      xmlFreeNode(child);
    } else if (child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE) {
      for (xmlChar* c = child->content; c != nullptr && *c != 0; ++c) {
        if (*c == '\n' || *c == '\r')
          *c = ' ';
      }
    } else if (child->type == XML_ELEMENT_NODE) {
      FlattenForOneLine(child);
    }
    child = next;
  }
}

}  // namespace

bool CommandDocument::Read(std::string const& text, HostMessage& out) {
  XmlDocument doc;
  if (!doc.parse(text))
    return false;
  xmlNodePtr root = doc.root();
  if (xmlStrcmp(root->name, reinterpret_cast<xmlChar const*>("command")) != 0)
    return false;
  HostMessage m;
  m.requestID = doc.textOr("/command/requestID");
  m.targetType = doc.textOr("/command/targetType", "Invalid");
  m.targetID = doc.textOr("/command/targetID");
  m.targetVersion = doc.textOr("/command/targetVersion");
  m.targetInstanceID = doc.textOr("/command/targetInstanceID");
  m.sourceID = doc.textOr("/command/sourceID");
  m.sourceVersion = doc.textOr("/command/sourceVersion");
  m.sourceInstanceID = doc.textOr("/command/sourceInstanceID");
  m.message = doc.textOr("/command/message");
  m.isAsync = doc.textOr("/command/isAsync") == "true";
  m.enableLog = doc.textOr("/command/enableLog") != "false";
  m.mainThread = doc.textOr("/command/mainThread") == "true";
  m.isMsgExternal = doc.textOr("/command/isMsgExternal") == "true";
  if (xmlNodePtr payload = doc.node("/command/xmlData/*")) {
    m.xmlData = XmlDocument::nodeMarkup(payload);
  } else {
    m.xmlData = doc.textOr("/command/xmlData");
  }
  out = std::move(m);
  return true;
}

std::string CommandDocument::Write(HostMessage const& m) {
  XmlDocument doc;
  doc.create("command");
  xmlNodePtr root = doc.root();
  auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  XmlDocument::addChild(root, "requestID", m.requestID);
  XmlDocument::addChild(root, "targetType", m.targetType);
  XmlDocument::addChild(root, "targetID", m.targetID);
  XmlDocument::addChild(root, "targetVersion", m.targetVersion);
  XmlDocument::addChild(root, "targetInstanceID", m.targetInstanceID);
  XmlDocument::addChild(root, "sourceID", m.sourceID);
  XmlDocument::addChild(root, "sourceVersion", m.sourceVersion);
  XmlDocument::addChild(root, "sourceInstanceID", m.sourceInstanceID);
  XmlDocument::addChild(root, "message", m.message);
  XmlDocument::addChild(root, "isAsync", flag(m.isAsync));
  XmlDocument::addChild(root, "enableLog", flag(m.enableLog));
  XmlDocument::addChild(root, "mainThread", flag(m.mainThread));
  XmlDocument::addChild(root, "isMsgExternal", flag(m.isMsgExternal));
  XmlDocument payload;
  if (!m.xmlData.empty() && payload.parse(m.xmlData)) {
    xmlNodePtr data = XmlDocument::addChild(root, "xmlData", {});
    XmlDocument::addCopy(data, payload);
    FlattenForOneLine(data);
  } else {
    XmlDocument::addChild(root, "xmlData", m.xmlData);
  }
  std::string text = doc.toString();
  // Text payloads may carry line breaks; the session speaks one document per line.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "&#10;";
    } else if (c == '\r') {
      out += "&#13;";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace ondrel::host
