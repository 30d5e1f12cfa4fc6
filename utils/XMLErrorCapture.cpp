#include "utils/XMLErrorCapture.h"

#include <libxml/globals.h>

#include <cstdarg>
#include <cstdio>

namespace ondrel::internal {

namespace {

thread_local XMLErrorCapture* tCurrent = nullptr;

// Messages of the XML library end in a line break (sometimes followed by a second line with
// the offending bytes); a log line wants one line.
std::string OneLine(char const* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\n' || c == '\r')
      c = ' ';
  }
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  return line;
}

}  // namespace

namespace {

// The thread's handler slots of the XML library. Each lookup goes through the library's
// per-thread state (a main-thread test and a thread-specific key each), so the addresses are
// taken once per thread: they stay valid for the thread's life.
struct HandlerSlots {
  xmlStructuredErrorFunc* structured = &xmlStructuredError;
  void** structuredContext = &xmlStructuredErrorContext;
  xmlGenericErrorFunc* generic = &xmlGenericError;
  void** genericContext = &xmlGenericErrorContext;
};

HandlerSlots const& ThreadSlots() {
  thread_local HandlerSlots const slots;
  return slots;
}

}  // namespace

XMLErrorCapture::XMLErrorCapture() : mOuter(tCurrent) {
  tCurrent = this;
  if (mOuter != nullptr)
    return;
  HandlerSlots const& slots = ThreadSlots();
  mSavedStructured = *slots.structured;
  mSavedStructuredContext = *slots.structuredContext;
  mSavedGeneric = *slots.generic;
  mSavedGenericContext = *slots.genericContext;
  *slots.structured = &XMLErrorCapture::Handler;
  *slots.structuredContext = nullptr;
  *slots.generic = &XMLErrorCapture::GenericHandler;
  *slots.genericContext = nullptr;
}

XMLErrorCapture::~XMLErrorCapture() {
  tCurrent = mOuter;
  if (mOuter != nullptr)
    return;
  // Assigning through the thread's slots restores a null handler as null, which the setter
  // functions would turn into the library's default printer.
  HandlerSlots const& slots = ThreadSlots();
  *slots.structured = mSavedStructured;
  *slots.structuredContext = mSavedStructuredContext;
  *slots.generic = mSavedGeneric;
  *slots.genericContext = mSavedGenericContext;
}

std::string XMLErrorCapture::description(char const* fallback) const {
  if (!mFirstError.empty())
    return mFirstError;
  if (!mFirstWarning.empty())
    return mFirstWarning;
  return fallback;
}

// These run inside the C library: nothing may escape them (a failed allocation only loses
// the message text).
void XMLErrorCapture::record(xmlErrorPtr error) {
  if (error == nullptr)
    return;
  try {
    std::string text = OneLine(error->message);
    if (error->line > 0)
      text = "line " + std::to_string(error->line) + ": " + text;
    recordText(text.c_str(), error->level >= XML_ERR_ERROR);
  } catch (...) {
    if (error->level >= XML_ERR_ERROR)
      ++mErrorCount;
  }
}

void XMLErrorCapture::recordText(char const* text, bool isError) {
  if (isError)
    ++mErrorCount;
  try {
    std::string& slot = isError ? mFirstError : mFirstWarning;
    if (slot.empty())
      slot = text;
  } catch (...) {
  }
}

void XMLErrorCapture::Report(char const* text) {
  if (tCurrent != nullptr)
    tCurrent->recordText(text, true);
}

void XMLErrorCapture::Handler(void*, xmlErrorPtr error) {
  if (tCurrent != nullptr)
    tCurrent->record(error);
}

void XMLErrorCapture::GenericHandler(void*, char const* format, ...) {
  // The generic channel delivers a message in pieces; collect them until a line ends.
  XMLErrorCapture* self = tCurrent;
  if (self == nullptr)
    return;
  char piece[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(piece, sizeof piece, format, args);
  va_end(args);
  try {
    self->mGenericText += piece;
    if (!self->mGenericText.empty() && self->mGenericText.back() == '\n') {
      self->recordText(OneLine(self->mGenericText.c_str()).c_str(), true);
      self->mGenericText.clear();
    }
  } catch (...) {
    ++self->mErrorCount;
  }
}

}  // namespace ondrel::internal
