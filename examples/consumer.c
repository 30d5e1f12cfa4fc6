/* A minimal host: loads the installed libondrel, sends one "ShowTrayNotification" and prints
 * every record the extension sends back through the host, and the reply. */
#include <stdio.h>
#include <string.h>

#include "extension/HostInterface.h"

static char const* send_cb(MessageStruct* m, ReleaseFnPtr* release) {
  (void)release;
  printf("sent: %s %s %s\n", m->targetID, m->message, m->xmlData);
  /* Act as the preferences component: notifications are wanted. */
  return strcmp(m->message, "GetValue") == 0 ? "true" : NULL;
}

static void log_cb(int level, char const* module, char const* cls, char const* a, char const* b,
                   char const* format, ...) {
  (void)level, (void)module, (void)cls, (void)a, (void)b, (void)format;
}

int main(void) {
  InitializationStructure init = {0, send_cb, log_cb, NULL, NULL};
  if (!initialize("<CommandLineArguments><appletID>Example</appletID></CommandLineArguments>",
                  &init))
    return 1;
  /* Fields not named are zero: no flags but enableLog, and the padding. */
  MessageStruct m = {
      .structVersion = 2,
      .targetType = "Applet",
      .targetID = "Nimbrel",
      .targetVersion = "1.0",
      .targetInstanceID = "",
      .sourceID = "Example",
      .sourceVersion = "1.0",
      .sourceInstanceID = "",
      .message = "ShowTrayNotification",
      .xmlData =
          "<TrayNotificationData><title>Hello</title><message>From C</message>"
          "</TrayNotificationData>",
      .enableLog = 1,
      .requestID = "",
  };
  ReleaseFnPtr release = NULL;
  char const* reply = processMessage(&m, &release);
  printf("reply: %s\n", reply);
  if (release)
    release(reply);
  finalize("done");
  return strcmp(reply, "Success") == 0 ? 0 : 2;
}
