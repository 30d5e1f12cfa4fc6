// A program that uses only the utility library that libondrel carries: it reads a document with
// ArvoUtils::XMLParser, adds an element, and encodes and normalizes texts with StringUtils. It
// loads no GUI toolkit and needs no host. Prints what it found; exit status 0 when every step
// gave the expected result.
#include <cstdio>
#include <string>

#include "utils/StringUtils.h"
#include "utils/XMLParser.h"

int main() {
  ArvoUtils::XMLParser parser;
  std::string title;
  void* root = nullptr;
  std::string xml;
  if (!parser.initWithXMLString("<note><title>Report ready</title></note>") ||
      !parser.stringValueForXQuery("/note/title", title) || !parser.getRootNode(root) ||
      !parser.addChildToNode("state", "read", root) || !parser.getXMLString(xml)) {
    std::puts("the XML wrapper failed");
    return 1;
  }
  std::string encoded;
  std::string decoded;
  std::string nfc;
  if (!StringUtils::EncodeDataInBase64(title.data(), static_cast<int>(title.size()), encoded) ||
      !StringUtils::DecodeBase64Data(encoded.data(), static_cast<int>(encoded.size()), decoded) ||
      !StringUtils::UTF8ToNFCNative("Cafe\xcc\x81", nfc)) {
    std::puts("the string utilities failed");
    return 1;
  }
  std::printf("title: %s\nbase64: %s\nnfc: %s\n", title.c_str(), encoded.c_str(), nfc.c_str());
  std::printf("document: %s\n", xml.c_str());
  bool const expected = decoded == title && nfc == "Caf\xc3\xa9" &&
                        xml.find("<state>read</state>") != std::string::npos;
  return expected ? 0 : 2;
}
