#include "host/CommandLine.h"

#include <charconv>

namespace ondrel::host {

std::string CommandLine::Usage() {
  return R"(Usage: ondrel-host [OPTIONS] COMMAND [ARGS]

Shows notifications through the Ondrel extension and drives it from the command line.

Commands:
  notify --title TITLE --message MESSAGE [notify options]
                      show one notification
  prefs get KEY       print a preference (exit status 1 when it is not set)
  prefs set KEY VALUE store a preference durably, e.g. "prefs set showNotifications false"
  prefs check         check the whole preferences database; exit status 1 when it is damaged
  session             read command documents from standard input, one per line, and write
                      replies and messages for requesters to standard output
  config redirect URL print what URL becomes with the local configuration (must come first:
                      "ondrel-host config redirect URL")

Notify options:
  -T, --title TITLE         title (with --localize: the text to translate)
  -m, --message MESSAGE     body; %1, %2, ... are filled from --value
  -i, --icon TYPE           info (default), warning, error or app
  -c, --on-click COMMAND    command sent back to this program when the notification is clicked
  -x, --context TEXT        context that comes back with the click command
  -l, --localize            translate title and message through the extension's dictionaries
  -v, --value VALUE         value for the next placeholder (repeatable)
  -w, --wait                wait for a click (or Enter on the terminal) and print it
  -t, --timeout SECONDS     with --wait: give up after SECONDS (default: until the
                            notification is closed; 60 on the older platform roads, where
                            the extension shows it itself)

Preference options:
  --global                  use the scope shared by every application
  --encrypted               store the value encrypted

Options:
  --library PATH            the extension to load (default: libondrel.so beside this program)
  --applet-dir DIR          the extension's folder (default: ondrel-applet beside this program)
  --terminal                the container shows notifications on the terminal even when a
                            desktop is there
  --verbose                 print the extension's log lines on standard error
  -h, --help                show this help
  --version                 show the version

Environment: XDG_CONFIG_HOME (preferences in $XDG_CONFIG_HOME/ondrel), LANGUAGE, LC_ALL,
LC_MESSAGES, LANG (language of localized texts), ONDREL_SUITE_APP_ID.
Exit status: 0 success, 1 failure, 2 bad usage.
)";
}

bool CommandLine::Parse(std::vector<std::string> const& args, HostOptions& out,
                        std::string& error) {
  HostOptions o;
  std::vector<std::string> positional;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg.resize(eq);
      hasInline = true;
    }
    auto value = [&](std::string& target) {
      if (hasInline) {
        target = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    auto flag = [&](bool& target) {
      if (hasInline) {
        error = "option " + arg + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    bool ok = true;
    NotificationRequest& n = o.notification;
    if (arg == "-h" || arg == "--help") {
      o.command = HostOptions::Command::Help;
      out = o;
      return true;
    } else if (arg == "--version") {
      o.command = HostOptions::Command::Version;
      out = o;
      return true;
    } else if (arg == "--library") {
      ok = value(o.library);
    } else if (arg == "--applet-dir") {
      ok = value(o.appletDir);
    } else if (arg == "--terminal") {
      ok = flag(o.terminal);
    } else if (arg == "--verbose") {
      ok = flag(o.verbose);
    } else if (arg == "-T" || arg == "--title") {
      ok = value(n.title);
    } else if (arg == "-m" || arg == "--message") {
      ok = value(n.message);
    } else if (arg == "-i" || arg == "--icon") {
      ok = value(n.icon);
      if (ok && n.icon != "info" && n.icon != "warning" && n.icon != "error" && n.icon != "app") {
        error = "--icon must be info, warning, error or app, not \"" + n.icon + "\"";
        ok = false;
      }
    } else if (arg == "-c" || arg == "--on-click") {
      ok = value(n.onClick);
    } else if (arg == "-x" || arg == "--context") {
      ok = value(n.context);
    } else if (arg == "-l" || arg == "--localize") {
      ok = flag(n.localize);
    } else if (arg == "-v" || arg == "--value") {
      std::string v;
      ok = value(v);
      if (ok)
        n.values.push_back(v);
    } else if (arg == "-w" || arg == "--wait") {
      ok = flag(o.wait);
    } else if (arg == "-t" || arg == "--timeout") {
      std::string text;
      ok = value(text);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), o.timeoutSeconds);
      if (ok && (ec != std::errc() || end != text.data() + text.size() || o.timeoutSeconds <= 0)) {
        error = "--timeout must be a positive number of seconds, not \"" + text + "\"";
        ok = false;
      }
    } else if (arg == "--global") {
      ok = flag(o.global);
    } else if (arg == "--encrypted") {
      ok = flag(o.encrypted);
    } else {
      error = "unknown option " + arg;
      ok = false;
    }
    if (!ok)
      return false;
  }
  if (positional.empty()) {
    error = "no command given (notify, prefs, session)";
    return false;
  }
  std::string const& command = positional[0];
  size_t expected = 1;
  if (command == "notify") {
    o.command = HostOptions::Command::Notify;
    if (o.notification.title.empty() && o.notification.message.empty()) {
      error = "notify needs --title or --message";
      return false;
    }
    if (!o.notification.context.empty() && o.notification.onClick.empty()) {
      error = "--context needs --on-click";
      return false;
    }
  } else if (command == "session") {
    o.command = HostOptions::Command::Session;
  } else if (command == "prefs") {
    if (positional.size() >= 2 && positional[1] == "get") {
      o.command = HostOptions::Command::PrefsGet;
      expected = 3;
    } else if (positional.size() >= 2 && positional[1] == "set") {
      o.command = HostOptions::Command::PrefsSet;
      expected = 4;
    } else if (positional.size() >= 2 && positional[1] == "check") {
      o.command = HostOptions::Command::PrefsCheck;
      expected = 2;
    } else {
      error = "prefs needs get KEY, set KEY VALUE or check";
      return false;
    }
    if (positional.size() != expected && expected > 2) {
      error = expected == 3 ? "prefs get needs exactly one KEY"
                            : "prefs set needs exactly KEY and VALUE";
      return false;
    }
    if (expected > 2)
      o.key = positional[2];
    if (expected == 4)
      o.value = positional[3];
    if (expected > 2 && o.key.empty()) {
      error = "the preference KEY must not be empty";
      return false;
    }
  } else {
    error = "unknown command \"" + command + "\"";
    return false;
  }
  if (positional.size() != expected) {
    error = "unexpected argument \"" + positional[expected] + "\"";
    return false;
  }
  if (o.wait && o.command != HostOptions::Command::Notify) {
    error = "--wait belongs to notify";
    return false;
  }
  out = o;
  return true;
}

}  // namespace ondrel::host
