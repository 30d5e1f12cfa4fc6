// HeadlessCompositor — a private Wayland compositor for one test process, with nothing on a
// real screen: headless sway (wlroots: the layer shell, the virtual pointer, screenshots with
// grim) with one output, or weston as a window on it (a desktop without the layer shell).
//
// sway refuses to run as root: as root both run as the unprivileged uid 65534 (nobody) in a
// runtime folder that uid owns; otherwise as the caller. Clients reach a compositor by the
// absolute path of its socket (WAYLAND_DISPLAY may be a path), so they keep their own
// XDG_RUNTIME_DIR. The compositor is ended (SIGTERM, then waited for) with the object.
//
// Threads: one thread at a time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ondrel::testing {

class HeadlessCompositor {
 public:
  // Null when the program is missing or no socket appears in time.
  static std::unique_ptr<HeadlessCompositor> Sway();
  static std::unique_ptr<HeadlessCompositor> WestonIn(HeadlessCompositor const& parent);

  ~HeadlessCompositor();
  HeadlessCompositor(HeadlessCompositor const&) = delete;
  HeadlessCompositor& operator=(HeadlessCompositor const&) = delete;

  // The absolute path of its Wayland socket.
  std::string const& socket() const { return mSocket; }
  // What it has printed so far.
  std::string log() const;

 private:
  HeadlessCompositor() = default;
  // Starts `program` with `args` (as uid 65534 when root) in the runtime folder, with
  // `display` as its parent compositor's socket when it has one, and waits for a socket whose
  // name starts with `socketPrefix`.
  bool start(std::string const& program, std::vector<std::string> const& args,
             std::string const& display, std::string const& socketPrefix);

  TempFolder mFolder;
  std::string mRuntime;
  std::string mSocket;
  pid_t mPid = -1;
};

}  // namespace ondrel::testing
