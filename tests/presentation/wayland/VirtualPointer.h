// VirtualPointer — a pointer device of the tests' own on a wlroots compositor (the wlr
// virtual-pointer protocol): moves the compositor's cursor and clicks, as a person's mouse
// would. A separate client connection; the compositor routes what it does to whichever surface
// is under the cursor.
//
// A compositor takes a new device into its seat a little after it is made, and drops what the
// device sends before: callers repeat a move until they see its effect (Wayland gives a client
// no way to ask where the cursor is).
//
// Threads: one thread at a time.
#pragma once

#include <string>

struct wl_display;
struct wl_registry;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

namespace ondrel::testing {

class VirtualPointer {
 public:
  // Connects to the compositor listening at `socketPath` (an absolute path).
  explicit VirtualPointer(std::string const& socketPath);
  ~VirtualPointer();
  VirtualPointer(VirtualPointer const&) = delete;
  VirtualPointer& operator=(VirtualPointer const&) = delete;

  // Connected, and the compositor has the protocol.
  bool ready() const { return mPointer != nullptr; }
  // Puts the cursor at (x, y) of a layout `width` x `height` (the one output's size).
  void moveTo(int x, int y, int width, int height);
  // Presses and releases the left button where the cursor is.
  void click();

 private:
  void send();
  static void Global(void* data, wl_registry* registry, unsigned name, char const* interface,
                     unsigned version);
  static void GlobalRemove(void* data, wl_registry* registry, unsigned name);

  wl_display* mDisplay = nullptr;
  wl_registry* mRegistry = nullptr;
  zwlr_virtual_pointer_manager_v1* mManager = nullptr;
  zwlr_virtual_pointer_v1* mPointer = nullptr;
};

}  // namespace ondrel::testing
