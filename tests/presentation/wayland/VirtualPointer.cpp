// Requests carry a millisecond clock of their own; each group ends with a frame and is flushed
// with a round trip, so that the compositor has handled it when a call returns.
#include "tests/presentation/wayland/VirtualPointer.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace ondrel::testing {

namespace {

// Drives a compositor's cursor over a Wayland connection. The constructor connects, lets Global()
// bind the manager during a round trip and creates the device from it; without a connection or a
// manager mPointer stays null, and moveTo() and click() do nothing. Both stamp their requests with
// Now(), whose milliseconds are cut to 32 bits and so wrap after about 49 days, and finish through
// send().
unsigned Now() {
  return static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

VirtualPointer::VirtualPointer(std::string const& socketPath) {
  mDisplay = wl_display_connect(socketPath.c_str());
  if (mDisplay == nullptr) {
    return;
  }
  // libwayland keeps the pointer to the listener and makes no copy, so it has to outlive the
  // constructor.
  static wl_registry_listener const listener = {&Global, &GlobalRemove};
  mRegistry = wl_display_get_registry(mDisplay);
  wl_registry_add_listener(mRegistry, &listener, this);
  wl_display_roundtrip(mDisplay);
  if (mManager != nullptr) {
    mPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(mManager, nullptr);
    wl_display_roundtrip(mDisplay);
  }
}

VirtualPointer::~VirtualPointer() {
  if (mPointer != nullptr) {
    zwlr_virtual_pointer_v1_destroy(mPointer);
  }
  if (mManager != nullptr) {
    zwlr_virtual_pointer_manager_v1_destroy(mManager);
  }
  if (mRegistry != nullptr) {
    wl_registry_destroy(mRegistry);
  }
  if (mDisplay != nullptr) {
    // Gets the destroy requests handled by the compositor before the connection closes.
    wl_display_roundtrip(mDisplay);
    wl_display_disconnect(mDisplay);
  }
}

void VirtualPointer::Global(void* data, wl_registry* registry, unsigned name, char const* interface,
                            unsigned) {
  auto* self = static_cast<VirtualPointer*>(data);
  if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    self->mManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  }
}

// Empty but needed: libwayland aborts when an event arrives for a null handler.
void VirtualPointer::GlobalRemove(void*, wl_registry*, unsigned) {}

void VirtualPointer::send() {
  zwlr_virtual_pointer_v1_frame(mPointer);
  wl_display_roundtrip(mDisplay);
}

void VirtualPointer::moveTo(int x, int y, int width, int height) {
  // A negative value would become a huge one in the unsigned casts below. The position counts as a
  // fraction of the extent: x 320 of width 1280 is a quarter of the way across.
  if (mPointer == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0) {
    return;
  }
  zwlr_virtual_pointer_v1_motion_absolute(mPointer, Now(), static_cast<unsigned>(x),
                                          static_cast<unsigned>(y), static_cast<unsigned>(width),
                                          static_cast<unsigned>(height));
  send();
}

void VirtualPointer::click() {
  if (mPointer == nullptr) {
    return;
  }
  zwlr_virtual_pointer_v1_button(mPointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
  send();
  // The release follows in a frame of its own, after the press has been handled.
  zwlr_virtual_pointer_v1_button(mPointer, Now(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
  send();
}

}  // namespace ondrel::testing
