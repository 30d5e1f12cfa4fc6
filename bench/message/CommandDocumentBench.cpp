// The command document against the same work done with libxml2 directly: the wrapper should
// add little of its own to parsing, building and serializing.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <string>

#include "extension/MessageObject.h"

namespace {

// Adds items until the text reaches 1,000 bytes, then closes the root. Each item holds an escaped
// ampersand, so reading has to resolve an entity and writing has to escape it again.
std::string Payload() {
  std::string xml = "<TrayNotificationData>";
  for (int i = 0; xml.size() < 1000; ++i) {
    xml +=
        "<item id=\"" + std::to_string(i) + "\">value &amp; text " + std::to_string(i) + "</item>";
  }
  return xml + "</TrayNotificationData>";
}

MessageObject Message() {
  MessageObject m;
  m.targetType = "Applet";
  m.targetID = "Nimbrel_CoreExt";
  m.targetVersion = "1.0";
  m.sourceID = "Requester";
  m.sourceVersion = "2.0";
  m.message = "ShowTrayNotification";
  m.requestID = "r-1";
  m.xmlData = Payload();
  return m;
}

// The order is shared: RawWrite pairs entry i with values[i], and RawRead stores it in fields[i].
// Both loop to 9, so a new name means changing the array there, both bounds and the slot of
// xmlData, which is fields[9].
char const* const kFields[] = {"requestID",     "targetType",       "targetID",
                               "targetVersion", "targetInstanceID", "sourceID",
                               "sourceVersion", "sourceInstanceID", "message"};

// Dropping blank nodes matters to RawRead, which takes the first child of xmlData: in indented
// input that child would otherwise be whitespace instead of the payload element.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

std::string RawWrite(MessageObject const& m) {
  xmlDocPtr doc = xmlReadMemory("<command/>", 10, nullptr, "UTF-8", kOptions);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  std::string const* values[] = {&m.requestID,     &m.targetType,       &m.targetID,
                                 &m.targetVersion, &m.targetInstanceID, &m.sourceID,
                                 &m.sourceVersion, &m.sourceInstanceID, &m.message};
  for (int i = 0; i < 9; ++i) {
    // xmlNewTextChild escapes markup characters in the value; xmlNewChild would expect them to be
    // escaped already.
    xmlNewTextChild(root, nullptr, BAD_CAST kFields[i], BAD_CAST values[i]->c_str());
  }
  for (char const* flag : {"isAsync", "enableLog", "mainThread", "isMsgExternal"}) {
    xmlNewTextChild(root, nullptr, BAD_CAST flag, BAD_CAST "false");
  }
  xmlNodePtr slot = xmlNewTextChild(root, nullptr, BAD_CAST "xmlData", BAD_CAST "");
  xmlDocPtr payload = xmlReadMemory(m.xmlData.data(), static_cast<int>(m.xmlData.size()), nullptr,
                                    "UTF-8", kOptions);
  xmlNodePtr proot = xmlDocGetRootElement(payload);
  xmlUnlinkNode(proot);
  // The payload's names may live in its own document's dictionary. Adoption moves the subtree over
  // to `doc`, so it has to come before xmlFreeDoc(payload), which would otherwise leave the
  // subtree pointing at freed strings.
  xmlDOMWrapAdoptNode(nullptr, payload, proot, doc, slot, 0);
  xmlAddChild(slot, proot);
  xmlFreeDoc(payload);
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &out, &size, "UTF-8", 1);
  std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(size));
  // The dump buffer belongs to the caller and is freed only once `text` has copied it.
  xmlFree(out);
  xmlFreeDoc(doc);
  return text;
}

// Makes 14 XPath queries: nine fields, xmlData and four flags. `fields` must point to ten strings;
// an element that is not found leaves its string untouched.
void RawRead(std::string const& xml, std::string* fields) {
  xmlDocPtr doc =
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", kOptions);
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  auto query = [&](std::string const& path) { return xmlXPathEval(BAD_CAST path.c_str(), ctx); };
  for (int i = 0; i < 9; ++i) {
    xmlXPathObjectPtr r = query(std::string("//command/") + kFields[i]);
    if (r->nodesetval && r->nodesetval->nodeNr > 0) {
      xmlChar* s = xmlNodeGetContent(r->nodesetval->nodeTab[0]);
      fields[i] = reinterpret_cast<char*>(s);
      xmlFree(s);
    }
    xmlXPathFreeObject(r);
  }
  xmlXPathObjectPtr r = query("//command/xmlData");
  if (r->nodesetval && r->nodesetval->nodeNr > 0 && r->nodesetval->nodeTab[0]->children) {
    xmlBufferPtr buf = xmlBufferCreate();
    // Serializes just the first child of xmlData, unindented, which is enough for a payload with a
    // single root element.
    xmlNodeDump(buf, doc, r->nodesetval->nodeTab[0]->children, 0, 0);
    fields[9] = reinterpret_cast<char const*>(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
  xmlXPathFreeObject(r);
  for (char const* flag : {"//command/isAsync", "//command/enableLog", "//command/mainThread",
                           "//command/isMsgExternal"}) {
    xmlXPathObjectPtr f = query(flag);
    if (f->nodesetval && f->nodesetval->nodeNr > 0) {
      xmlChar* s = xmlNodeGetContent(f->nodesetval->nodeTab[0]);
      // The flag's text is not returned, so this keeps the read from being dropped as unused.
      benchmark::DoNotOptimize(s);
      xmlFree(s);
    }
    xmlXPathFreeObject(f);
  }
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
}

void BM_ConvertToXMLString(benchmark::State& state) {
  MessageObject const m = Message();
  for (auto _ : state)
    benchmark::DoNotOptimize(m.ConvertToXMLString());
}
BENCHMARK(BM_ConvertToXMLString);

void BM_RawLibxml2Write(benchmark::State& state) {
  MessageObject const m = Message();
  for (auto _ : state)
    benchmark::DoNotOptimize(RawWrite(m));
}
BENCHMARK(BM_RawLibxml2Write);

void BM_MessageObjectFromXml(benchmark::State& state) {
  // BM_RawLibxml2Read starts from the same serializer's text, so both sides parse equal input.
  std::string const xml = Message().ConvertToXMLString();
  for (auto _ : state) {
    MessageObject m(xml);
    benchmark::DoNotOptimize(m.xmlData.data());
  }
}
BENCHMARK(BM_MessageObjectFromXml);

void BM_RawLibxml2Read(benchmark::State& state) {
  std::string const xml = Message().ConvertToXMLString();
  for (auto _ : state) {
    // New strings in each iteration, as the MessageObject on the other side is also new each time.
    std::string fields[10];
    RawRead(xml, fields);
    benchmark::DoNotOptimize(fields[9].data());
  }
}
BENCHMARK(BM_RawLibxml2Read);

}  // namespace

BENCHMARK_MAIN();
