// One whole "ShowTrayNotification" with a localization request — the preferences question, two
// "LocalizeData" answers and the container forward — through processMessage, against the same
// documents parsed, queried, built and serialized with libxml2 directly.
//
// BM_ShowTrayNotification_Peak runs 100,000 requests and reports the peak resident set before
// and after them (flat memory: the two stay close).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "extension/HostInterface.h"
#include "tests/notification/StandalonePeers.h"

namespace {

namespace peers = ondrel::testing::peers;

std::string Request() {
  return "<request><requestid>rq-42</requestid><context>opaque</context><title><key>"
         "title.update</key><label>Update available</label><translatable>1</translatable>"
         "</title><message><key>msg.count</key><label>%1 of %2 files are ready</label>"
         "<translatable>1</translatable><replacements><replacement>3</replacement>"
         "<replacement>7</replacement></replacements></message></request>";
}

std::string Payload() {
  return "<TrayNotificationData><iconType>info</iconType><title></title><message></message>"
         "<onActionMessage>OnUpdateClicked</onActionMessage><context>" +
         ondrel::testing::EscapeXmlText(Request()) +
         "</context><contextHasLocalizationInfo>true</contextHasLocalizationInfo>"
         "<ActionReceiverClientInfo><id>Updater</id><version>2.0</version><instanceId>u-1"
         "</instanceId></ActionReceiverClientInfo></TrayNotificationData>";
}

void Initialize() {
  static InitializationStructure init = peers::Record();
  initialize(peers::kArguments, &init);
}

void BM_ShowTrayNotification(benchmark::State& state) {
  Initialize();
  std::string const payload = Payload();
  long const before = peers::gForwards.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(peers::Process("ShowTrayNotification", payload));
  }
  if (peers::gForwards.load() - before != static_cast<long>(state.iterations())) {
    state.SkipWithError("not every request reached the container");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowTrayNotification);

// The raw side: the same documents with libxml2 alone.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS;

xmlDocPtr Parse(std::string const& text) {
  return xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", kOptions);
}

std::string Text(xmlDocPtr doc, char const* path) {
  std::string out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr result = xmlXPathEval(BAD_CAST path, ctx);
  if (result != nullptr && result->nodesetval != nullptr && result->nodesetval->nodeNr > 0) {
    xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[0]);
    if (content != nullptr) {
      out = reinterpret_cast<char const*>(content);
      xmlFree(content);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return out;
}

std::vector<std::string> Texts(xmlDocPtr doc, char const* path) {
  std::vector<std::string> out;
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  xmlXPathObjectPtr result = xmlXPathEval(BAD_CAST path, ctx);
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlChar* content = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      out.emplace_back(content != nullptr ? reinterpret_cast<char const*>(content) : "");
      xmlFree(content);
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(ctx);
  return out;
}

std::string Serialize(xmlDocPtr doc) {
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &buffer, &size);
  std::string out(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(size));
  xmlFree(buffer);
  xmlFreeDoc(doc);
  return out;
}

xmlDocPtr NewDocument(char const* root) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(doc, xmlNewNode(nullptr, BAD_CAST root));
  return doc;
}

void Child(xmlNodePtr parent, char const* name, std::string const& text) {
  xmlNewTextChild(parent, nullptr, BAD_CAST name, BAD_CAST text.c_str());
}

void Replace(std::string& text, std::string const& from, std::string const& to) {
  for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
}

std::string Localize(std::string const& key) {
  xmlDocPtr doc = NewDocument("localize");
  xmlNodePtr root = xmlDocGetRootElement(doc);
  Child(root, "appletID", "Nimbrel_CoreExt");
  Child(root, "appletVersion", "1.0");
  Child(root, "path", "/opt/ondrel/nimbrel/Resources/Nimbrel/Dictionary");
  xmlNodePtr data = xmlNewTextChild(root, nullptr, BAD_CAST "localizeData", BAD_CAST "");
  Child(data, "data", key);
  std::string const request = Serialize(doc);
  std::string const reply = peers::TranslationFor(request.c_str());
  xmlDocPtr answer = Parse(reply);
  std::string text = answer != nullptr ? Text(answer, "/localizedData/data") : std::string();
  xmlFreeDoc(answer);
  return text;
}

void RawRoad(std::string const& payload) {
  // The preferences question.
  xmlDocPtr prefs = NewDocument("zelprefs");
  xmlNodePtr prefsRoot = xmlDocGetRootElement(prefs);
  Child(prefsRoot, "appID", "com.ondrel.suite");
  Child(prefsRoot, "key", "showNotifications");
  Child(prefsRoot, "default", "true");
  Child(prefsRoot, "encrypted", "false");
  benchmark::DoNotOptimize(Serialize(prefs));

  // The record.
  xmlDocPtr record = Parse(payload);
  char const* const recordPaths[] = {
      "//ActionReceiverClientInfo/id",         "//ActionReceiverClientInfo/version",
      "//ActionReceiverClientInfo/instanceId", "/TrayNotificationData/onActionMessage",
      "/TrayNotificationData/iconType",        "/TrayNotificationData/message",
      "/TrayNotificationData/title",           "/TrayNotificationData/contextHasLocalizationInfo"};
  for (char const* path : recordPaths)
    benchmark::DoNotOptimize(Text(record, path));
  std::string const context = Text(record, "/TrayNotificationData/context");
  xmlFreeDoc(record);

  // The localization request turned into a notificationContext.
  xmlDocPtr request = Parse(context);
  char const* const requestPaths[] = {
      "/request/requestid",          "/request/context",
      "/request/title/key",          "/request/title/label",
      "/request/title/translatable", "/request/message/key",
      "/request/message/label",      "/request/message/translatable"};
  std::vector<std::string> fields;
  for (char const* path : requestPaths)
    fields.push_back(Text(request, path));
  std::vector<std::string> const replacements =
      Texts(request, "/request/message/replacements/replacement");
  xmlFreeDoc(request);
  xmlDocPtr nc = NewDocument("notificationContext");
  xmlNodePtr ncRoot = xmlDocGetRootElement(nc);
  Child(ncRoot, "translateTitle", "1");
  Child(ncRoot, "titleLabel", fields[3]);
  Child(ncRoot, "translateMessage", "1");
  Child(ncRoot, "messageLabel", fields[6]);
  Child(ncRoot, "requestid", fields[0]);
  Child(ncRoot, "requestContext", fields[1]);
  Child(ncRoot, "notificationType", "info");
  xmlNodePtr values = xmlNewTextChild(ncRoot, nullptr, BAD_CAST "messageValues", BAD_CAST "");
  for (auto const& r : replacements)
    Child(values, "value", r);
  std::string const notificationContext = Serialize(nc);

  // Localization and placeholders from the notificationContext.
  xmlDocPtr prepared = Parse(notificationContext);
  char const* const ncPaths[] = {
      "/notificationContext/translateTitle", "/notificationContext/translateMessage",
      "/notificationContext/messageLabel", "/notificationContext/titleLabel"};
  for (char const* path : ncPaths)
    benchmark::DoNotOptimize(Text(prepared, path));
  std::string const title = Localize("$$$/TAVO/vesk/" + fields[2]);
  std::string message = Localize("$$$/TAVO/vesk/" + fields[5]);
  std::vector<std::string> const filled =
      Texts(prepared, "/notificationContext/messageValues/value");
  xmlFreeDoc(prepared);
  for (std::size_t i = 0; i < filled.size(); ++i) {
    std::string placeholder(1, '%');
    placeholder.append(std::to_string(i + 1));
    Replace(message, placeholder, filled[i]);
  }

  // The container forward.
  xmlDocPtr data = NewDocument("data");
  xmlNodePtr dataRoot = xmlDocGetRootElement(data);
  Child(dataRoot, "title", title);
  Child(dataRoot, "message", message);
  benchmark::DoNotOptimize(Serialize(data));
}

void BM_RawLibxml2(benchmark::State& state) {
  std::string const payload = Payload();
  for (auto _ : state) {
    RawRoad(payload);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawLibxml2);

long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ShowTrayNotification_Peak(benchmark::State& state) {
  Initialize();
  std::string const payload = Payload();
  for (int i = 0; i < 1000; ++i)
    peers::Process("ShowTrayNotification", payload);
  long const warm = PeakKiB();
  for (auto _ : state) {
    benchmark::DoNotOptimize(peers::Process("ShowTrayNotification", payload));
  }
  state.counters["peak_kib_after_1k"] = static_cast<double>(warm);
  state.counters["peak_kib_after_run"] = static_cast<double>(PeakKiB());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShowTrayNotification_Peak)->Iterations(100000);

}  // namespace

BENCHMARK_MAIN();
