// Internal: collects the XML library's error messages for the duration of one XMLParser
// operation on the calling thread, so that nothing reaches stderr and the messages can go into
// the wrapper's log lines.
//
// While an XMLErrorCapture lives, the calling thread's generic and structured error handlers
// of the XML library report into it; the destructor puts back exactly what was there before, so
// a host that installed its own handlers on this thread keeps them. Parser contexts and XPath
// contexts made by the wrapper also carry Handler. Captures nest: every
// message goes to the innermost one, and only the outermost sets and restores the library's
// handlers, so an operation that opens one capture first pays for the swap once however many
// helpers below it open their own. One thread; never shared.
#pragma once

#include <libxml/xmlerror.h>

#include <string>

namespace ondrel::internal {

class XMLErrorCapture {
 public:
  XMLErrorCapture();
  ~XMLErrorCapture();
  XMLErrorCapture(XMLErrorCapture const&) = delete;
  XMLErrorCapture& operator=(XMLErrorCapture const&) = delete;

  // Errors (not warnings) seen so far.
  int errorCount() const { return mErrorCount; }
  // The first error's text ("line N: message"), else the first warning's, else `fallback`.
  std::string description(char const* fallback) const;

  // Records `text` as an error of the thread's innermost capture (none open: nothing).
  static void Report(char const* text);

  // The structured handler: the thread's own while a capture is open, and the one to install
  // on parser contexts (sax->serror) and XPath contexts (error).
  static void Handler(void* userData, xmlErrorPtr error);

 private:
  void record(xmlErrorPtr error);
  void recordText(char const* text, bool isError);
  static void GenericHandler(void* userData, char const* format, ...)
      __attribute__((format(printf, 2, 3)));

  XMLErrorCapture* mOuter;  // null for the outermost capture, which owns the swap
  xmlStructuredErrorFunc mSavedStructured = nullptr;
  void* mSavedStructuredContext = nullptr;
  xmlGenericErrorFunc mSavedGeneric = nullptr;
  void* mSavedGenericContext = nullptr;
  int mErrorCount = 0;
  std::string mFirstError;
  std::string mFirstWarning;
  std::string mGenericText;
};

}  // namespace ondrel::internal
