// CommandLine — the options of ondrel-host and their parser.
//
//   ondrel-host [OPTIONS] notify --title T --message M [--icon info|warning|error|app]
//               [--on-click COMMAND [--context TEXT]] [--localize] [--value V]... [--wait]
//               [--timeout SECONDS]
//   ondrel-host [OPTIONS] prefs get KEY [--global] [--encrypted]
//   ondrel-host [OPTIONS] prefs set KEY VALUE [--global] [--encrypted]
//   ondrel-host [OPTIONS] prefs check
//   ondrel-host [OPTIONS] session
//   ondrel-host --help | --version
// OPTIONS: --library PATH, --applet-dir DIR, --terminal, --verbose. "--name=value" is accepted
// for every option with a value; "--" ends the options. Stateless.
#pragma once

#include <string>
#include <vector>

#include "host/NotificationRequest.h"

namespace ondrel::host {

struct HostOptions {
  enum class Command { None, Help, Version, Notify, PrefsGet, PrefsSet, PrefsCheck, Session };
  Command command = Command::None;
  std::string library;    // empty: libondrel.so beside the executable
  std::string appletDir;  // empty: ondrel-applet beside the executable
  bool terminal = false;
  bool verbose = false;
  NotificationRequest notification;
  bool wait = false;
  int timeoutSeconds = 0;  // 0: wait until clicked or closed
  std::string key;
  std::string value;
  bool global = false;
  bool encrypted = false;
};

class CommandLine {
 public:
  // False with a message naming the offending argument.
  static bool Parse(std::vector<std::string> const& args, HostOptions& out, std::string& error);
  static std::string Usage();
};

}  // namespace ondrel::host
