// One whole "ShowTrayNotification" with a localization request — the preferences question, two
// "LocalizeData" answers and the container forward — through processMessage, against two
// baselines on libxml2 alone:
// - BM_RawLibxml2 copies the road's own structure: an XPath query per field, a skeleton parse
//   per built document, the notificationContext serialized and parsed again;
// - BM_TightLibxml2 is the same message exchange as tight code would write it: fields read by
//   walking children, documents built node by node, every text parsed once.
// BM_RoadOverTight runs the road and the tight side in alternating rounds and reports the
// median of the per-round ratios, with the allocations per request of both (counted by the
// allocator in AllocationCounter.cpp).
//
// BM_ShowTrayNotification_Peak runs 100,000 requests and reports the peak resident set before
// and after them (flat memory: the two stay close).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench/notification/AllocationCounter.h"
#include "extension/HostInterface.h"
#include "tests/support/StandalonePeers.h"

namespace {

namespace peers = ondrel::testing::peers;

// The message label has two placeholders and two replacements, so filling it gives "3 of 7 files
// are ready". The title has no replacements.
std::string Request() {
  return "<request><requestid>rq-42</requestid><context>opaque</context><title><key>"
         "title.update</key><label>Update available</label><translatable>1</translatable>"
         "</title><message><key>msg.count</key><label>%1 of %2 files are ready</label>"
         "<translatable>1</translatable><replacements><replacement>3</replacement>"
         "<replacement>7</replacement></replacements></message></request>";
}

// The title and message elements stay empty, so the visible texts have to come from the context.
// The request sits there as escaped text, not as child elements: parsing the record yields it as a
// string, which then needs a parse of its own.
std::string Payload() {
  return "<TrayNotificationData><iconType>info</iconType><title></title><message></message>"
         "<onActionMessage>OnUpdateClicked</onActionMessage><context>" +
         ondrel::testing::EscapeXmlText(Request()) +
         "</context><contextHasLocalizationInfo>true</contextHasLocalizationInfo>"
         "<ActionReceiverClientInfo><id>Updater</id><version>2.0</version><instanceId>u-1"
         "</instanceId></ActionReceiverClientInfo></TrayNotificationData>";
}

void Initialize() {
  // Static, so the record outlives this call and the pointer given to initialize stays valid. It
  // is built once, although every benchmark that calls Initialize, and each repeated run of one,
  // passes it again.
  static InitializationStructure init = peers::Record();
  initialize(peers::kArguments, &init);
}

void BM_ShowTrayNotification(benchmark::State& state) {
  Initialize();
  std::string const payload = Payload();
  // The counter belongs to the whole process, and the library may call this function several times
  // while it settles the iteration count, so only the difference counts.
  long const before = peers::gForwards.load();
  for (auto _ : state) {
    benchmark::DoNotOptimize(peers::Process("ShowTrayNotification", payload));
  }
  // Each request must end in exactly one forward. A request that stopped early would do less work
  // and make the time look better than it is.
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

// Returns the content of the first match, or an empty string when nothing matches, so a missing
// element and an empty one look alike. Each call makes and frees its own XPath context, which is
// part of the cost being copied.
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

// A node without content still adds an empty string, so later entries keep their positions: entry
// 0 belongs to %1, entry 1 to %2. xmlFree accepts the null in that case.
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

// Consumes the document: it is freed here, and node pointers into it are dead once this returns.
// Dump, on the tight side, leaves the freeing to its caller.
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

// The search resumes after the inserted text, so a value that contains `from` is not expanded
// again; resuming at p would never end for such a value. `from` must not be empty, since an empty
// string matches everywhere.
void Replace(std::string& text, std::string const& from, std::string const& to) {
  for (auto p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size())) {
    text.replace(p, from.size(), to);
  }
}

// Builds and serializes the request, then asks the translator directly instead of going through
// peers::Send. The result is empty if the answer does not parse or has no such element.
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

// The question and the forward are built and serialized, then dropped; nothing is sent. That is
// why BM_RawLibxml2 needs no Initialize and checks no forward count.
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
  char const* const recordPaths[] = {"/TrayNotificationData/ActionReceiverClientInfo/id",
                                     "/TrayNotificationData/ActionReceiverClientInfo/version",
                                     "/TrayNotificationData/ActionReceiverClientInfo/instanceId",
                                     "/TrayNotificationData/onActionMessage",
                                     "/TrayNotificationData/iconType",
                                     "/TrayNotificationData/message",
                                     "/TrayNotificationData/title",
                                     "/TrayNotificationData/contextHasLocalizationInfo"};
  // The results are discarded: what matters here is the cost of one query per field.
  for (char const* path : recordPaths)
    benchmark::DoNotOptimize(Text(record, path));
  std::string const context = Text(record, "/TrayNotificationData/context");
  xmlFreeDoc(record);

  // The localization request turned into a notificationContext.
  xmlDocPtr request = Parse(context);
  // The order is used by index further down: 0 is the requestid, 1 the context, 2 and 3 the
  // title's key and label, 5 and 6 the message's. Entries 4 and 7, the translatable flags, are
  // read but not used, as the flags are written below as a fixed "1".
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
  // Serialize frees `nc`, so `ncRoot` and `values` must not be used after this line.
  std::string const notificationContext = Serialize(nc);

  // Localization and placeholders from the notificationContext.
  xmlDocPtr prepared = Parse(notificationContext);
  char const* const ncPaths[] = {
      "/notificationContext/translateTitle", "/notificationContext/translateMessage",
      "/notificationContext/messageLabel", "/notificationContext/titleLabel"};
  for (char const* path : ncPaths)
    benchmark::DoNotOptimize(Text(prepared, path));
  // For the title of Request() the key becomes "$$$/TAVO/vesk/title.update".
  std::string const title = Localize("$$$/TAVO/vesk/" + fields[2]);
  std::string message = Localize("$$$/TAVO/vesk/" + fields[5]);
  std::vector<std::string> const filled =
      Texts(prepared, "/notificationContext/messageValues/value");
  xmlFreeDoc(prepared);
  // The whole message is searched once per value. For i = 0 the placeholder is "%1" and "%1 of %2"
  // becomes "3 of %2"; i = 1 then turns it into "3 of 7".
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

// The tight side: the same exchange through the same send callback.
std::string Dump(xmlDocPtr doc) {
  // Does not free the document, unlike Serialize, so each caller has to call xmlFreeDoc
  // afterwards.
  xmlChar* buffer = nullptr;
  int size = 0;
  xmlDocDumpFormatMemoryEnc(doc, &buffer, &size, "UTF-8", 1);
  std::string out(reinterpret_cast<char const*>(buffer), static_cast<std::size_t>(size));
  xmlFree(buffer);
  return out;
}

// Hands the root back through `rootNode`, which spares the caller a lookup. The document owns that
// node: it must not be freed separately.
xmlDocPtr NewDocument(char const* root, xmlNodePtr& rootNode) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  rootNode = xmlNewDocNode(doc, nullptr, BAD_CAST root, nullptr);
  xmlDocSetRootElement(doc, rootNode);
  return doc;
}

// The text becomes a text node, so the serializer does the escaping. Its length is passed along
// because a string_view need not end in a null. Empty text gives an element without children. The
// new element is returned so that calls can be nested, as LocalizeTight does for localizeData and
// data.
xmlNodePtr Add(xmlNodePtr parent, char const* name, std::string_view text) {
  xmlNodePtr child = xmlNewDocNode(parent->doc, nullptr, BAD_CAST name, nullptr);
  if (!text.empty()) {
    xmlAddChild(child, xmlNewDocTextLen(parent->doc, reinterpret_cast<xmlChar const*>(text.data()),
                                        static_cast<int>(text.size())));
  }
  xmlAddChild(parent, child);
  return child;
}

// Looks at direct children only and returns the first element of that name. A null parent gives
// null, so lookups can be chained without a check at each step.
xmlNodePtr Element(xmlNodePtr parent, char const* name) {
  for (xmlNodePtr c = parent != nullptr ? parent->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE &&
        std::strcmp(reinterpret_cast<char const*>(c->name), name) == 0)
      return c;
  }
  return nullptr;
}

// Joins the text nodes directly under the node, since a parser may split one text into several.
// Unlike xmlNodeGetContent it does not descend into child elements, and it passes over CDATA
// sections. A null node gives an empty string.
std::string Content(xmlNodePtr node) {
  std::string out;
  for (xmlNodePtr c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE && c->content != nullptr)
      out += reinterpret_cast<char const*>(c->content);
  }
  return out;
}

std::string Field(xmlNodePtr parent, char const* name) {
  return Content(Element(parent, name));
}

// As a careful client parses a text it knows to be UTF-8: no encoding argument, which would
// push every text through an encoding converter, and the parser's dictionary for names.
xmlDocPtr ParseOnce(char const* text) {
  return xmlReadMemory(text, static_cast<int>(std::strlen(text)), nullptr, nullptr, kOptions);
}

// The record only borrows its strings: `xml` and the arguments have to live until peers::Send
// returns. A null reply comes back as an empty string, so callers cannot tell the two apart.
std::string SendTight(char const* target, char const* message, std::string const& xml,
                      bool isAsync) {
  MessageStruct record{};
  record.structVersion = 2;
  record.targetType = "Applet";
  record.targetID = target;
  record.targetVersion = "1.0";
  record.targetInstanceID = "";
  record.sourceID = "Nimbrel_CoreExt";
  record.sourceVersion = "1.0";
  record.sourceInstanceID = "main";
  record.message = message;
  record.xmlData = xml.c_str();
  record.requestID = "";
  record.isAsync = isAsync ? 1 : 0;
  ReleaseFnPtr release = nullptr;
  char const* reply = peers::Send(&record, &release);
  // The copy has to be made before the release below, after which `reply` may no longer be read.
  std::string out = reply != nullptr ? reply : "";
  // Stays null when the peer has nothing to be freed.
  if (release != nullptr)
    release(reply);
  return out;
}

// An empty result means no translation; TightRoad then falls back to the label.
std::string LocalizeTight(std::string const& key) {
  xmlNodePtr root = nullptr;
  xmlDocPtr doc = NewDocument("localize", root);
  Add(root, "appletID", "Nimbrel_CoreExt");
  Add(root, "appletVersion", "1.0");
  Add(root, "path", "/opt/ondrel/nimbrel/Resources/Nimbrel/Dictionary");
  Add(Add(root, "localizeData", ""), "data", key);
  std::string const request = Dump(doc);
  xmlFreeDoc(doc);
  std::string const reply = SendTight("Linguel_CoreExt", "LocalizeData", request, false);
  // This reply has no localizedData root, so parsing it would give an empty text as well;
  // returning here saves the parse.
  if (reply == "<undefined/>")
    return {};
  xmlDocPtr answer = ParseOnce(reply.c_str());
  std::string text;
  // xmlDocGetRootElement returns null for a null document, so a reply that does not parse ends
  // with an empty text too.
  if (xmlNodePtr top = xmlDocGetRootElement(answer);
      top != nullptr && std::strcmp(reinterpret_cast<char const*>(top->name), "localizedData") == 0)
    text = Field(top, "data");
  xmlFreeDoc(answer);
  return text;
}

// %N takes the N-th value, one pass.
std::string Fill(std::string_view message, std::vector<std::string> const& values) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    // Only % followed by a digit from 1 to 9 is a placeholder, so "%10" is the first value
    // followed by "0". A % at the very end, or one whose number has no value, is copied as it
    // stands.
    if (message[i] == '%' && i + 1 < message.size() && message[i + 1] >= '1' &&
        message[i + 1] <= '9') {
      std::size_t const index = static_cast<std::size_t>(message[i + 1] - '1');
      if (index < values.size()) {
        // The value goes straight to the output and is not scanned, so a "%2" inside it stays. The
        // extra step of i skips the digit: "%1 of %2 files are ready" with 3 and 7 gives "3 of 7
        // files are ready".
        out += values[index];
        ++i;
        continue;
      }
    }
    out += message[i];
  }
  return out;
}

// Unlike RawRoad this really sends the question, the translation requests and the forward. Two
// early returns, for an answer other than "true" and for a record without localization info, skip
// the forward; the count in BM_TightLibxml2 would reveal them.
void TightRoad(std::string const& payload) {
  // The preferences question.
  xmlNodePtr prefsRoot = nullptr;
  xmlDocPtr prefs = NewDocument("zelprefs", prefsRoot);
  Add(prefsRoot, "appID", "com.ondrel.suite");
  Add(prefsRoot, "key", "showNotifications");
  Add(prefsRoot, "default", "true");
  Add(prefsRoot, "encrypted", "false");
  std::string const question = Dump(prefs);
  xmlFreeDoc(prefs);
  if (SendTight("ZelPrefs_CoreExt", "GetValue", question, false) != "true")
    return;

  // The record.
  xmlDocPtr record = ParseOnce(payload.c_str());
  xmlNodePtr top = xmlDocGetRootElement(record);
  xmlNodePtr receiver = Element(top, "ActionReceiverClientInfo");
  std::string const receiverId = Field(receiver, "id");
  std::string const receiverVersion = Field(receiver, "version");
  std::string const receiverInstance = Field(receiver, "instanceId");
  std::string const onAction = Field(top, "onActionMessage");
  bool const isError = Field(top, "iconType") == "error";
  std::string const context = Field(top, "context");
  bool const localized = Field(top, "contextHasLocalizationInfo") == "true";
  // The fields above are copies, so the tree can go now; `top` and `receiver` are dead from here
  // on.
  xmlFreeDoc(record);
  // These fields are not needed for the forward. The calls keep the compiler from dropping the
  // reads, which the exchange includes.
  benchmark::DoNotOptimize(receiverId.data());
  benchmark::DoNotOptimize(receiverVersion.data());
  benchmark::DoNotOptimize(receiverInstance.data());
  benchmark::DoNotOptimize(onAction.data());
  if (!localized)
    return;

  // The localization request, and the notificationContext built from it.
  xmlDocPtr request = ParseOnce(context.c_str());
  xmlNodePtr req = xmlDocGetRootElement(request);
  xmlNodePtr titleNode = Element(req, "title");
  xmlNodePtr messageNode = Element(req, "message");
  bool const translateTitle = Field(titleNode, "translatable") == "1";
  bool const translateMessage = Field(messageNode, "translatable") == "1";
  std::string const titleKey = Field(titleNode, "key");
  std::string const messageKey = Field(messageNode, "key");
  std::string const titleLabel = Field(titleNode, "label");
  std::string const messageLabel = Field(messageNode, "label");
  xmlNodePtr ncRoot = nullptr;
  xmlDocPtr nc = NewDocument("notificationContext", ncRoot);
  Add(ncRoot, "translateTitle", translateTitle ? "1" : "0");
  Add(ncRoot, "titleLabel", titleLabel);
  Add(ncRoot, "translateMessage", translateMessage ? "1" : "0");
  Add(ncRoot, "messageLabel", messageLabel);
  // Read straight from the request's tree, so these lines must stay ahead of xmlFreeDoc(request).
  Add(ncRoot, "requestid", Field(req, "requestid"));
  Add(ncRoot, "requestContext", Field(req, "context"));
  Add(ncRoot, "notificationType", isError ? "error" : "info");
  xmlNodePtr values = Add(ncRoot, "messageValues", "");
  std::vector<std::string> replacements;
  xmlNodePtr const replacementList = Element(messageNode, "replacements");
  for (xmlNodePtr c = replacementList != nullptr ? replacementList->children : nullptr;
       c != nullptr; c = c->next) {
    // Takes each child element whatever its name. Their order sets the numbers: the first fills
    // %1, the second %2.
    if (c->type == XML_ELEMENT_NODE) {
      replacements.push_back(Content(c));
      Add(values, "value", replacements.back());
    }
  }
  xmlFreeDoc(request);
  // Serialized once and not parsed again; the values needed below are already in local strings.
  // RawRoad parses this text a second time.
  std::string const clickContext = Dump(nc);
  xmlFreeDoc(nc);
  benchmark::DoNotOptimize(clickContext.data());

  // Localization and placeholders.
  std::string title = translateTitle ? LocalizeTight("$$$/TAVO/vesk/" + titleKey) : titleLabel;
  if (title.empty())
    title = titleLabel;
  std::string message =
      translateMessage ? LocalizeTight("$$$/TAVO/vesk/" + messageKey) : messageLabel;
  if (message.empty())
    message = messageLabel;
  // Comes after the fallback, so placeholders are filled in the label as well as in a translation.
  // The title is not filled.
  message = Fill(message, replacements);

  // The container forward.
  xmlNodePtr dataRoot = nullptr;
  xmlDocPtr data = NewDocument("data", dataRoot);
  Add(dataRoot, "title", title);
  Add(dataRoot, "message", message);
  std::string const forward = Dump(data);
  xmlFreeDoc(data);
  // Sent as asynchronous, and its reply is ignored.
  SendTight("ZelContainer_BL", "SendMsgtoNotificationCenter", forward, true);
}

void BM_TightLibxml2(benchmark::State& state) {
  std::string const payload = Payload();
  long const before = peers::gForwards.load();
  for (auto _ : state) {
    TightRoad(payload);
  }
  if (peers::gForwards.load() - before != static_cast<long>(state.iterations())) {
    state.SkipWithError("not every request reached the container");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TightLibxml2);

// Both values are averages per request, not totals of the round.
struct Round {
  double microseconds = 0;
  double allocations = 0;
};

// The allocation counter is read outside the timed span. It covers the whole process, so
// allocations by other threads during the round are included. For example, 1,000 requests in
// 50,000 microseconds give 50 per request.
template <typename Work>
Round TimeRound(int requests, Work&& work) {
  std::uint64_t const allocationsBefore = ondrel::bench::AllocationCount();
  auto const start = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i)
    work();
  auto const elapsed = std::chrono::steady_clock::now() - start;
  Round round;
  round.microseconds = std::chrono::duration<double, std::micro>(elapsed).count() / requests;
  round.allocations =
      static_cast<double>(ondrel::bench::AllocationCount() - allocationsBefore) / requests;
  return round;
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 3, 10 gives 2.5. The list must not be empty, since the even branch would then index before
// its start.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t const n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// 15 rounds of 1,000 requests per side, the sides alternating (which one starts alternates
// too), so the machine's load falls on both alike.
void BM_RoadOverTight(benchmark::State& state) {
  Initialize();
  std::string const payload = Payload();
  constexpr int kRounds = 15;
  constexpr int kRequests = 1000;
  auto road = [&] { peers::Process("ShowTrayNotification", payload); };
  auto tight = [&] { TightRoad(payload); };
  // Runs both sides untimed first (the results are dropped), so that one-time costs of a first use
  // stay out of the rounds.
  TimeRound(100, road);
  TimeRound(100, tight);
  std::vector<double> ratios, roadTimes, tightTimes, roadAllocations, tightAllocations;
  // Registered with one iteration, so the body runs once and gives 15 entries per list. The
  // benchmark's own time covers both sides together; the counters carry the result.
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      Round a, b;
      // Even rounds start with the road, odd ones with the tight side, which makes 8 and 7 of 15.
      // Whatever the order, `a` is the road and `b` the tight side.
      if (r % 2 == 0) {
        a = TimeRound(kRequests, road);
        b = TimeRound(kRequests, tight);
      } else {
        b = TimeRound(kRequests, tight);
        a = TimeRound(kRequests, road);
      }
      // Divides two neighbouring measurements, so a slow spell of the machine largely cancels out:
      // 60 over 40 microseconds gives 1.5. The median of these ratios need not equal road_us
      // divided by tight_us.
      ratios.push_back(a.microseconds / b.microseconds);
      roadTimes.push_back(a.microseconds);
      tightTimes.push_back(b.microseconds);
      roadAllocations.push_back(a.allocations);
      tightAllocations.push_back(b.allocations);
    }
  }
  state.counters["road_us"] = Median(roadTimes);
  state.counters["tight_us"] = Median(tightTimes);
  state.counters["ratio_median"] = Median(ratios);
  state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
  state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  state.counters["road_allocs"] = Median(roadAllocations);
  state.counters["tight_allocs"] = Median(tightAllocations);
}
BENCHMARK(BM_RoadOverTight)->Iterations(1)->Unit(benchmark::kMillisecond);

// On Linux ru_maxrss is in KiB and is a high-water mark: it never falls, even when memory is given
// back.
long PeakKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ShowTrayNotification_Peak(benchmark::State& state) {
  Initialize();
  std::string const payload = Payload();
  // Lets one-time allocations and caches settle before the first reading, so that a later rise
  // points to growth per request.
  for (int i = 0; i < 1000; ++i)
    peers::Process("ShowTrayNotification", payload);
  long const warm = PeakKiB();
  for (auto _ : state) {
    benchmark::DoNotOptimize(peers::Process("ShowTrayNotification", payload));
  }
  state.counters["peak_kib_after_1k"] = static_cast<double>(warm);
  // Never below the first reading. Benchmarks run earlier in the same process count towards the
  // mark as well and can hide growth beneath their peak, so run this one alone with a filter for a
  // clear result.
  state.counters["peak_kib_after_run"] = static_cast<double>(PeakKiB());
  state.SetItemsProcessed(state.iterations());
}
// The count is fixed because the growth only means something over a known number of requests;
// otherwise the library would choose one by time.
BENCHMARK(BM_ShowTrayNotification_Peak)->Iterations(100000);

}  // namespace

BENCHMARK_MAIN();
