// Arbitrary payloads for "ShowTrayNotification", with a host that answers the preferences and
// localization questions, followed by a click. The first byte chooses where the rest goes: the
// whole payload, the context of a record as a localization request, or the context of a record
// as a notificationContext. Every reply must be "Success".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extension/HostInterface.h"
#include "tests/support/StandalonePeers.h"

namespace {

namespace peers = ondrel::testing::peers;

std::string Record(std::string const& context, bool localized) {
  return "<TrayNotificationData><iconType>error</iconType><title>t.key</title><message>"
         "m.key %1 %2</message><onActionMessage>OnClick</onActionMessage><context>" +
         ondrel::testing::EscapeXmlText(context) + "</context><contextHasLocalizationInfo>" +
         (localized ? "true" : "false") +
         "</contextHasLocalizationInfo><ActionReceiverClientInfo><id>R</id>"
         "</ActionReceiverClientInfo></TrayNotificationData>";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static InitializationStructure init = [] {
    InitializationStructure record = peers::Record();
    initialize(peers::kArguments, &record);
    return record;
  }();
  (void)init;
  if (size == 0)
    return 0;
  std::string const rest(reinterpret_cast<char const*>(data) + 1, size - 1);
  std::string payload;
  switch (data[0] % 3) {
    case 0:
      payload = rest;
      break;
    case 1:
      payload = Record(rest, true);
      break;
    default:
      payload = Record(rest, false);
      break;
  }
  if (!peers::Process("ShowTrayNotification", payload))
    std::abort();
  if (!peers::Process("handleOSClick", rest))
    std::abort();
  return 0;
}
