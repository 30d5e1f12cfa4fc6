// MessageObject — a message record inside the extension: target and source component, command
// name, payload, request identifier and four flags, all public data.
//
// Each object owns a private, zeroed 52-byte-layout MessageStruct (its boundary record), made by
// the first convertToMessageStruct() and never copied or shared by copy or assignment.
// convertToMessageStruct() fills it with pointers into the object's own strings: it stays valid
// while the object lives and its texts are unchanged (the same record on every call).
// Not synchronized: one thread at a time (conversion writes the record although it is const).
//
// The class's XML form, the command document (the constructor from a document and
// ConvertToXMLString), is declared here with the class, which the library exports whole, and
// defined one layer up, in message/CommandDocument.cpp: the frame's own code never needs the XML
// form, and the library links both layers.
#pragma once

#include <string>

#include "extension/Export.h"
#include "extension/HostInterface.h"

class ONDREL_EXPORT MessageObject {
 public:
  MessageObject();
  MessageObject(MessageObject const& other);
  // From a boundary record that satisfies IsValidMessageStruct. requestID is read only for
  // structVersion >= 2.
  explicit MessageObject(MessageStruct const& record);
  // From a command document (see ConvertToXMLString); unreadable text gives the defaults.
  explicit MessageObject(std::string const& commandDocument);
  ~MessageObject();
  MessageObject& operator=(MessageObject const& other);

  MessageStruct* convertToMessageStruct() const;
  static bool IsValidMessageStruct(MessageStruct const* record);

  // The command document: root "command" with one child per field. A payload that is a
  // well-formed document is embedded as markup, any other payload as text. "<undefined/>"
  // when the document cannot be built.
  std::string ConvertToXMLString() const;

  std::string targetType = "Invalid";
  std::string targetID;
  std::string targetVersion;
  std::string targetInstanceID;
  std::string sourceID;
  std::string sourceVersion;
  std::string sourceInstanceID;
  std::string requestID;
  std::string message;
  std::string xmlData;
  bool isAsync = false;
  bool enableLog = true;
  bool mainThread = false;
  bool isMsgExternal = false;

 private:
  mutable MessageStruct* mRecord;
};
