/*
 * Exposes ServiceClient's notify with C linkage and default visibility, so its symbol name stays
 * unmangled.
 */
#include "host/cli/HostModule.h"
#include "host/cli/ServiceClient.h"

extern "C" __attribute__((visibility("default"))) int ondrel_host_client_notify(
    ondrel::host::HostOptions const* options, int* status) {
  // Folds the bool into 1 or 0 for the C signature; both pointers are dereferenced unchecked, so
  // neither may be null.
  return ondrel::host::ServiceClient().notify(*options, *status) ? 1 : 0;
}
