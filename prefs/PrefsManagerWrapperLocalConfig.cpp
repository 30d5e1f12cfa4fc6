// Local configuration: loading the file into the two maps, property lookups and URL rewriting.
//
// The redirections are addressed by position: the k-th redirection is what the paths
// "//ZelConfig/redirections/hostRedirections/link[k]/from" and ".../to" select, k running from
// 1 to the number of links. Evaluating those two paths once per k scans the whole document each
// time, which is quadratic in the number of links. Instead the links, their parents and their
// `from` and `to` children are each fetched with one query, the links are numbered within their
// parent (what "link[k]" counts), and for each k the first `from` and the first `to` in
// document order among the k-th links are taken — the same answers in linear time.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "prefs/PrefsManagerWrapper.h"
#include "utils/StringUtils.h"
#include "utils/XMLParser.h"

namespace {

constexpr char kNamespacesPath[] = "//ZelConfig/config/namespace";
constexpr char kParentsPath[] = "//ZelConfig/redirections/hostRedirections";
constexpr char kLinksPath[] = "//ZelConfig/redirections/hostRedirections/link";

using NamespaceMap = std::map<std::string, std::map<std::string, std::string>>;
using RedirectionMap = std::map<std::string, std::string>;

// What a list query selects: the list handle and its nodes in document order.
struct Selection {
  void* list = nullptr;
  std::vector<void*> nodes;
};

Selection Select(ArvoUtils::XMLParser& file, std::string const& query) {
  Selection selection;
  int count = 0;
  selection.list = file.getNodeListForXQuery(query, &count);
  selection.nodes.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    selection.nodes.push_back(file.getNodeAtIndexFromNodeList(selection.list, i));
  }
  return selection;
}

// Each node's place in document order.
std::unordered_map<void*, std::size_t> OrderOf(std::vector<void*> const& nodes) {
  std::unordered_map<void*, std::size_t> order;
  order.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    order.emplace(nodes[i], i);
  }
  return order;
}

// Adds every named namespace that has children, and its non-empty properties.
void ReadNamespaces(ArvoUtils::XMLParser& file, NamespaceMap& namespaces) {
  for (void* node : Select(file, kNamespacesPath).nodes) {
    auto const attributes = file.getAttrsMapOfNode(node);
    auto const name = attributes.find("name");
    if (name == attributes.end()) {
      continue;
    }
    int count = 0;
    void* children = file.getChildrenNodeList(node, &count);
    if (count == 0) {
      continue;
    }
    auto& properties = namespaces[name->second];
    for (int j = 0; j < count; ++j) {
      void* child = file.getNodeAtIndexFromNodeList(children, j);
      std::string value;
      if (child == nullptr || !file.getNodeXMLString(child, value) || value.empty()) {
        continue;
      }
      auto const childAttributes = file.getAttrsMapOfNode(child);
      auto const property = childAttributes.find("name");
      properties.emplace(property != childAttributes.end() ? property->second : std::string(),
                         std::move(value));
    }
  }
}

// For each of `links`, the place in `selected` (document order) of its first child that
// `selected` holds, or -1.
std::vector<long> FirstChildOfEachLink(ArvoUtils::XMLParser& file, std::vector<void*> const& links,
                                       Selection const& selected) {
  auto const order = OrderOf(selected.nodes);
  std::vector<long> first(links.size(), -1);
  for (std::size_t i = 0; i < links.size(); ++i) {
    int count = 0;
    void* children = file.getChildrenNodeList(links[i], &count);
    for (int j = 0; j < count; ++j) {
      auto const found = order.find(file.getNodeAtIndexFromNodeList(children, j));
      if (found != order.end()) {
        first[i] = static_cast<long>(found->second);
        break;
      }
    }
  }
  return first;
}

// The text content of the earliest first child among the links `candidates`; empty when none
// of them has one.
std::string TextOfEarliest(ArvoUtils::XMLParser& file, Selection const& selected,
                           std::vector<long> const& first,
                           std::vector<std::size_t> const& candidates) {
  long earliest = -1;
  for (std::size_t link : candidates) {
    if (first[link] >= 0 && (earliest < 0 || first[link] < earliest)) {
      earliest = first[link];
    }
  }
  std::string text;
  if (earliest >= 0) {
    file.getNodeValueAtIndexFromNodeList(selected.list, static_cast<int>(earliest), text);
  }
  return text;
}

void ReadRedirections(ArvoUtils::XMLParser& file, RedirectionMap& redirections) {
  Selection const links = Select(file, kLinksPath);
  if (links.nodes.empty()) {
    return;
  }
  auto const linkOrder = OrderOf(links.nodes);

  // byPosition[k - 1]: the links that "link[k]" selects, one per parent with at least k links.
  std::vector<std::vector<std::size_t>> byPosition;
  for (void* parent : Select(file, kParentsPath).nodes) {
    int count = 0;
    void* children = file.getChildrenNodeList(parent, &count);
    std::size_t position = 0;
    for (int j = 0; j < count; ++j) {
      auto const link = linkOrder.find(file.getNodeAtIndexFromNodeList(children, j));
      if (link == linkOrder.end()) {
        continue;
      }
      if (byPosition.size() <= position) {
        byPosition.emplace_back();
      }
      byPosition[position++].push_back(link->second);
    }
  }

  Selection const froms = Select(file, std::string(kLinksPath) + "/from");
  Selection const tos = Select(file, std::string(kLinksPath) + "/to");
  auto const firstFrom = FirstChildOfEachLink(file, links.nodes, froms);
  auto const firstTo = FirstChildOfEachLink(file, links.nodes, tos);
  for (auto const& candidates : byPosition) {
    std::string from = TextOfEarliest(file, froms, firstFrom, candidates);
    if (from.empty()) {
      continue;
    }
    std::string to = TextOfEarliest(file, tos, firstTo, candidates);
    if (to.empty()) {
      continue;
    }
    redirections.emplace(std::move(from), std::move(to));
  }
}

// Replaces every occurrence of `from` in `url` by `to`.
std::string ReplacedIn(std::string url, std::string const& from, std::string const& to) {
  StringUtils::Replace(url, from, to);
  return url;
}

}  // namespace

bool PrefsManagerWrapper::initLocalConfig() {
  std::string reply;
  if (!getTAVOConfigXmlPath(reply)) {
    return false;
  }
  ArvoUtils::XMLParser answer;
  if (!answer.initWithXMLString(reply)) {
    return false;
  }
  std::string path;
  if (!answer.stringValueForXQuery("//output", path) || path.empty()) {
    return false;
  }
  ArvoUtils::XMLParser file;
  if (!file.initWithXMLPath(path, kMaxLocalConfigBytes)) {
    return false;
  }
  ReadNamespaces(file, mNamespaces);
  ReadRedirections(file, mRedirections);
  return true;
}

std::string PrefsManagerWrapper::getNamespaceProperty(std::string const& ns,
                                                      std::string const& name,
                                                      char const* defaultValue) {
  auto const space = mNamespaces.find(ns);
  if (space != mNamespaces.end()) {
    auto const property = space->second.find(name);
    if (property != space->second.end()) {
      return property->second;
    }
  }
  return defaultValue != nullptr ? std::string(defaultValue) : std::string();
}

std::string PrefsManagerWrapper::getProtocolFromURL(std::string const& url) {
  if (url.empty()) {
    return std::string();
  }
  std::size_t const separator = url.find("://");
  return separator != std::string::npos ? url.substr(0, separator + 3) : std::string("http://");
}

std::string PrefsManagerWrapper::getHostNameWithPortFromURL(std::string const& url) {
  if (url.empty()) {
    return std::string();
  }
  std::size_t const separator = url.find("://");
  std::string const rest = separator != std::string::npos ? url.substr(separator + 3) : url;
  return rest.substr(0, rest.find('/'));
}

std::string PrefsManagerWrapper::getRedirectionUrl(std::string const& url) {
  if (url.empty()) {
    return std::string();
  }
  std::size_t const question = url.find('?');
  std::string const base = url.substr(0, question);
  std::string const query = question != std::string::npos ? url.substr(question) : std::string();
  if (auto const whole = mRedirections.find(base); whole != mRedirections.end()) {
    return whole->second + query;
  }
  std::string const host = getHostNameWithPortFromURL(url);
  if (auto const server = mRedirections.find(getProtocolFromURL(url) + host);
      server != mRedirections.end()) {
    return ReplacedIn(url, server->first, server->second);
  }
  if (auto const bare = mRedirections.find(host); bare != mRedirections.end()) {
    return ReplacedIn(url, bare->first, bare->second);
  }
  return url;
}
