/* The host boundary: the two plain records that cross it, the host's callbacks and the three
 * entry points that a host resolves by their plain C names after loading libondrel.so.
 *
 * This header compiles as C and as C++; a host written in C needs nothing else.
 *
 * Layout. Fields keep the order below with the platform's natural alignment. On a 32-bit x86
 * build (ILP32) the records are exactly the documented 52-byte MessageStruct and the 20-byte
 * InitializationStructure; on LP64 the same declarations give the layout that any host built
 * from the same field list gets.
 *
 * Ownership. Both records belong to whoever fills them. The extension copies what it keeps from
 * InitializationStructure and never holds the pointer. A MessageStruct and the texts it points
 * to are valid only for the duration of the call that receives them.
 *
 * Threads. The host may call processMessage on any number of threads at once; initialize and
 * finalize must not run concurrently with anything else.
 */
#ifndef ONDREL_EXTENSION_HOSTINTERFACE_H
#define ONDREL_EXTENSION_HOSTINTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
#include <cstddef>
extern "C" {
#else
#include <stdbool.h>
#include <stddef.h>
#endif

#if defined(__GNUC__)
#define ONDREL_C_EXPORT __attribute__((visibility("default")))
#else
#define ONDREL_C_EXPORT
#endif

/* One message, in either direction. Every text is NUL-terminated UTF-8. A record is valid when
 * the nine texts from targetType to xmlData are non-null; requestID is read only when
 * structVersion is at least 2. Flag bytes: any non-zero value is true. */
typedef struct MessageStruct {
  int32_t structVersion;
  char const* targetType;
  char const* targetID;
  char const* targetVersion;
  char const* targetInstanceID;
  char const* sourceID;
  char const* sourceVersion;
  char const* sourceInstanceID;
  char const* message;
  char const* xmlData;
  uint8_t isAsync;
  uint8_t enableLog;
  uint8_t mainThread;
  uint8_t padding1;
  char const* requestID;
  uint8_t isMsgExternal;
  uint8_t padding2[3];
} MessageStruct;

/* Gives a reply text back to whoever allocated it; returns true. */
typedef bool (*ReleaseFnPtr)(void const* text);

/* The host's send callback. The extension passes a filled record and a release slot set to
 * null; the host returns the target's reply (or null). When the host sets the slot, the
 * extension calls that function exactly once with the reply, after copying it. */
typedef char const* (*SendMessageFnPtr)(MessageStruct* record, ReleaseFnPtr* release);

/* The host's log callback: level, module name, class name, two further texts (always empty
 * from the extension), a printf format and its arguments. */
typedef void (*LogMessageFnPtr)(int level, char const* moduleName, char const* className,
                                char const* text1, char const* text2, char const* format, ...);

/* The host's initialization record, passed to initialize. header, hostEntry3 and hostEntry4
 * are copied and never read. */
typedef struct InitializationStructure {
  uint32_t header;
  SendMessageFnPtr sendMessageFnPtr;
  LogMessageFnPtr logMessageFnPtr;
  void* hostEntry3;
  void* hostEntry4;
} InitializationStructure;

/* Called once after loading with the arguments document (root CommandLineArguments) and the
 * host's record. False for a null argument. */
ONDREL_C_EXPORT bool initialize(char const* argumentsXml, InitializationStructure* init);

/* One incoming message. Returns the reply text and sets *release to the function that gives it
 * back, or to null when the host must not free it. An invalid record is answered
 * "InvalidArguments". release must not be null. */
ONDREL_C_EXPORT char const* processMessage(MessageStruct* record, ReleaseFnPtr* release);

/* Called once before unloading; argument is used only in a log line. Returns false for a null
 * argument, otherwise the library's manager's result, which is false in this library by design
 * (its finalize has nothing that can fail: it only deletes the extra manager instances). A host
 * must not take false as a failure; the extension is finalized either way. */
ONDREL_C_EXPORT bool finalize(char const* argument);

/* Module name of every log line of the extension: "Ondrel". */
ONDREL_C_EXPORT extern char const* kModuleName;

/* The host's log callback, null until initialize stores it. */
ONDREL_C_EXPORT extern LogMessageFnPtr kLogMessageFnPtr;

#if (defined(__i386__) || (defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4)) && \
    defined(__cplusplus)
static_assert(sizeof(MessageStruct) == 52, "MessageStruct is 52 bytes under ILP32");
static_assert(offsetof(MessageStruct, targetType) == 4, "layout");
static_assert(offsetof(MessageStruct, xmlData) == 36, "layout");
static_assert(offsetof(MessageStruct, isAsync) == 40, "layout");
static_assert(offsetof(MessageStruct, enableLog) == 41, "layout");
static_assert(offsetof(MessageStruct, mainThread) == 42, "layout");
static_assert(offsetof(MessageStruct, requestID) == 44, "layout");
static_assert(offsetof(MessageStruct, isMsgExternal) == 48, "layout");
static_assert(sizeof(InitializationStructure) == 20, "InitializationStructure is 20 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif /* ONDREL_EXTENSION_HOSTINTERFACE_H */
