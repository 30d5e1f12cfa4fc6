// One table of options: each has its letter and long name, whether it takes a value, and
// whether it belongs to notify; Apply() gives it its meaning.
#include "host/CommandLine.h"

#include <glib.h>

#include <charconv>
#include <climits>

#include "host/BodyMarkup.h"

namespace ondrel::host {
namespace {

// clang-format off
enum class Id {
  // Each value ties a row of kOptions to its case in Apply(); a new option needs all three.
  Help, Version, Library, AppletDir, Terminal, Verbose, Global, Encrypted,
  Title, Message, Urgency, ExpireTime, AppName, Icon, Category, Hint, Transient, ReplaceId,
  PrintId, Action, Wait, OnClick, Context, Localize, Value, Timeout, Markup, NoService, IdleExit,
};
// clang-format on

struct Option {
  Id id;
  char letter;  // 0: none
  char const* name;
  // Parse() takes the value from after "=", from the rest of a letter group, or from the next
  // argument, in that order.
  bool takesValue;
  // Parse() remembers the first such option and refuses it once another command turns out to be
  // meant.
  bool notifyOnly;
};

// clang-format off
constexpr Option kOptions[] = {
    {Id::Help,       '?', "help",        false, false},
    {Id::Version,    'v', "version",     false, false},
    {Id::Library,    0,   "library",     true,  false},
    {Id::AppletDir,  0,   "applet-dir",  true,  false},
    {Id::Terminal,   0,   "terminal",    false, false},
    {Id::Verbose,    0,   "verbose",     false, false},
    {Id::Global,     0,   "global",      false, false},
    {Id::Encrypted,  0,   "encrypted",   false, false},
    {Id::Title,      'T', "title",       true,  true},
    {Id::Message,    'm', "message",     true,  true},
    {Id::Urgency,    'u', "urgency",     true,  true},
    {Id::ExpireTime, 't', "expire-time", true,  true},
    {Id::AppName,    'a', "app-name",    true,  true},
    {Id::Icon,       'i', "icon",        true,  true},
    {Id::Category,   'c', "category",    true,  true},
    {Id::Hint,       'h', "hint",        true,  true},
    {Id::Transient,  'e', "transient",   false, true},
    {Id::ReplaceId,  'r', "replace-id",  true,  true},
    {Id::PrintId,    'p', "print-id",    false, true},
    {Id::Action,     'A', "action",      true,  true},
    {Id::Wait,       'w', "wait",        false, true},
    {Id::OnClick,    0,   "on-click",    true,  true},
    {Id::Context,    'x', "context",     true,  true},
    {Id::Localize,   'l', "localize",    false, true},
    {Id::Value,      0,   "value",       true,  true},
    {Id::Timeout,    0,   "timeout",     true,  true},
    {Id::Markup,     0,   "markup",      false, true},
    {Id::NoService,  0,   "no-service",  false, true},
    {Id::IdleExit,   0,   "idle-exit",   true,  false},
};
// clang-format on

Option const* FindLong(std::string const& name) {
  // The name comes without its dashes and must match in full; an abbreviation such as "mess" finds
  // nothing.
  for (Option const& o : kOptions) {
    if (name == o.name)
      return &o;
  }
  return nullptr;
}

Option const* FindLetter(char letter) {
  for (Option const& o : kOptions) {
    // A stored 0 means the row has no letter, so it must not count as a match.
    if (o.letter != 0 && o.letter == letter)
      return &o;
  }
  return nullptr;
}

// Reads a decimal number that must fill the whole text. "500ms" stops at the "m" and fails, as do
// "", "+5", " 5" and a number too large for the type. After "500ms" the output already holds 500,
// so callers must go by the result.
template <typename Number>
bool ParseWhole(std::string const& text, Number& out) {
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Gives option `o` (written as `spelled`) its meaning; false with the reason.
bool Apply(Option const& o, std::string const& spelled, std::string const& value, HostOptions& h,
           std::string& error) {
  NotificationRequest& n = h.notification;
  switch (o.id) {
    // Parse() returns on these two before it gets here; the cases only keep the switch complete.
    case Id::Help:
    case Id::Version:
      break;
    case Id::Library:
      h.library = value;
      break;
    case Id::AppletDir:
      h.appletDir = value;
      break;
    case Id::Terminal:
      h.terminal = true;
      break;
    case Id::Verbose:
      h.verbose = true;
      break;
    case Id::Global:
      h.global = true;
      break;
    case Id::Encrypted:
      h.encrypted = true;
      break;
    case Id::Title:
      // Repeating --title keeps the last value, while --hint, --action and --value append to their
      // lists.
      n.title = value;
      break;
    case Id::Message:
      n.message = value;
      break;
    case Id::Urgency:
      // emplace() makes the optional hold a value before the text is known to be good. A failed
      // parse leaves it set, but Parse() then drops the whole HostOptions it was filling.
      if (!NotificationRequest::ParseUrgency(value, n.urgency.emplace())) {
        error = spelled + " must be low, normal or critical, not \"" + value + "\"";
        return false;
      }
      break;
    case Id::ExpireTime:
      // The two special values 0 and -1 pass, -2 does not.
      if (!ParseWhole(value, n.expireTimeoutMs) || n.expireTimeoutMs < -1) {
        error = spelled + " must be milliseconds (0: never, -1: the desktop's default), not \"" +
                value + "\"";
        return false;
      }
      break;
    case Id::AppName:
      n.appName = value;
      break;
    case Id::Icon:
      // The reason has to come from setIcon() itself, as nothing is added here.
      if (!n.setIcon(value, error))
        return false;
      break;
    case Id::Category:
      n.category = value;
      break;
    case Id::Hint:
      // The hint is appended first and filled in place, so a failure leaves an unfinished entry in
      // the list; Parse() discards it with its local options.
      if (!NotificationRequest::ParseHint(value, n.hints.emplace_back(), error))
        return false;
      break;
    case Id::Transient:
      n.transient = true;
      break;
    case Id::ReplaceId:
      if (!ParseWhole(value, n.replacesId)) {
        error = spelled + " must be a notification id, not \"" + value + "\"";
        return false;
      }
      break;
    case Id::PrintId:
      h.printId = true;
      break;
    case Id::Action:
      // The size is read before the new entry goes in, so it is the button's position counted from
      // 0. A button with a name uses up a position too: with "-A yes=Yes -A No" the second call
      // passes 1.
      n.actions.push_back(NotificationRequest::ParseAction(value, n.actions.size()));
      break;
    case Id::Wait:
      h.wait = true;
      break;
    case Id::OnClick:
      n.onClick = value;
      break;
    case Id::Context:
      n.context = value;
      break;
    case Id::Localize:
      n.localize = true;
      break;
    case Id::Value:
      n.values.push_back(value);
      break;
    case Id::Timeout:
      // Zero is refused because a stored 0 already means that no timeout was given and the wait
      // has no limit.
      if (!ParseWhole(value, h.timeoutSeconds) || h.timeoutSeconds <= 0) {
        error = "--timeout must be a positive number of seconds, not \"" + value + "\"";
        return false;
      }
      break;
    case Id::Markup:
      n.markup = true;
      break;
    case Id::NoService:
      h.noService = true;
      break;
    case Id::IdleExit:
      // Unlike --timeout, zero is a real choice here: it turns leaving on idle off.
      if (!ParseWhole(value, h.idleExitSeconds) || h.idleExitSeconds < 0) {
        error = "--idle-exit must be a number of seconds (0: never), not \"" + value + "\"";
        return false;
      }
      break;
  }
  return true;
}

// The notify command's own checks, once every option is read.
bool CheckNotify(HostOptions& o, std::vector<std::string> const& positional, std::string& error) {
  NotificationRequest& n = o.notification;
  // The first entry is the command word, so SUMMARY and BODY make three. "notify A B C" has four
  // and the message names "C".
  if (positional.size() > 3) {
    error = "unexpected argument \"" + positional[3] + "\" (notify takes SUMMARY and BODY)";
    return false;
  }
  if (positional.size() >= 2) {
    // Only the text tells whether --title was given, so an empty --title together with a SUMMARY
    // is no conflict.
    if (!n.title.empty()) {
      error = "SUMMARY \"" + positional[1] + "\" and --title both given";
      return false;
    }
    n.title = positional[1];
  }
  // Words are not joined: an unquoted "notify Hello world" gives the title "Hello" and the body
  // "world".
  if (positional.size() == 3) {
    if (!n.message.empty()) {
      error = "BODY \"" + positional[2] + "\" and --message both given";
      return false;
    }
    n.message = positional[2];
  }
  // Comes after the positionals are merged in, so it does not matter which way a text was given. A
  // body without a title is enough.
  if (n.title.empty() && n.message.empty()) {
    error = "notify needs a SUMMARY (or --title) or --message";
    return false;
  }
  // The buttons need something that hears their click.
  if (!n.actions.empty())
    o.wait = true;
  // Must follow the line that lets buttons imply waiting: "-A Yes -x abc" passes only because wait
  // is already set by then.
  if (!n.context.empty() && n.onClick.empty() && !o.wait) {
    error = "--context needs --on-click or --wait";
    return false;
  }
  std::string problem;
  // Runs on the merged message, so BODY and --message get the same check. The title is not looked
  // at.
  if (n.markup && !BodyMarkup::Check(n.message, problem)) {
    error = "--markup: " + problem;
    return false;
  }
  return true;
}

}  // namespace

// The text is written by hand and not built from kOptions, so a changed option, default or exit
// status has to be changed here as well.
std::string CommandLine::Usage() {
  return R"(Usage: ondrel-host [OPTIONS] COMMAND [ARGS]

Shows notifications through the Ondrel extension and drives it from the command line.

Commands:
  notify [SUMMARY [BODY]] [notify options]
                      show one notification
  prefs get KEY       print a preference (exit status 1 when it is not set)
  prefs set KEY VALUE store a preference durably, e.g. "prefs set showNotifications off"
                      (showNotifications takes true/false, 1/0, yes/no, on/off)
  prefs check         check the whole preferences database; exit status 1 when it is damaged
  session             read command documents from standard input, one per line, and write
                      replies and messages for requesters to standard output
  serve [--idle-exit SECONDS]
                      run as the session service org.ondrel.Host on the session bus (started
                      by the bus on first use); leave after SECONDS idle (default 300, 0: never)
  config redirect URL print what URL becomes with the local configuration (the URL itself
                      when there is no configuration file or no redirection applies)

Notify options:
  (the letters and meanings of notify-send's options, and the host's own)
  -T, --title TITLE         title, the same as SUMMARY (with --localize: the text to translate)
  -m, --message MESSAGE     body, the same as BODY; %1, %2, ... are filled from --value
  -u, --urgency LEVEL       low, normal or critical
  -t, --expire-time MS      the desktop closes it after MS milliseconds (0: never)
  -a, --app-name NAME       the application name the desktop shows (default Ondrel)
  -i, --icon ICON           info (default), warning, error, app, an icon name or an image file
  -c, --category TYPE       the notification's category (e.g. "transfer.complete")
  -h, --hint TYPE:NAME:VALUE
                            extra data for the desktop; TYPE is int, double, string, byte,
                            boolean or variant (GVariant text, e.g. "variant:x-pos:int32 5")
  -e, --transient           the desktop does not keep it in its history
  -r, --replace-id ID       replace the notification with this id
  -p, --print-id            print the notification's id
  -A, --action [NAME=]LABEL
                            a button (repeatable); without NAME it is named by its position,
                            counting from 0. Implies --wait
  -w, --wait                wait for a click or for the notification to close, and say which
      --markup              the body is markup (b, i, u, a href, img src alt); it is sent as
                            such when the desktop supports body markup, as its text otherwise
      --on-click COMMAND    command sent back to this program when the notification is clicked
                            (default with --wait: NotificationClicked)
  -x, --context TEXT        context that comes back with the click command
  -l, --localize            translate title and message through the extension's dictionaries
      --value VALUE         value for the next placeholder (repeatable)
      --timeout SECONDS     with --wait: give up after SECONDS and close the notification
                            (default: until it is clicked or closed; 60 on the older platform
                            roads, where the extension shows it itself)
      --no-service          show it with a host in this process, not through the session
                            service (also what --library, --applet-dir, --terminal and
                            --verbose do, and what happens when the service cannot be reached)

How notify --wait ends:
  clicked (the notification or a button)  prints "command: C", "context: X",
                                          "action: NAME" (the notification itself: default)
                                          exit 0
  expired                                 prints "closed: expired"      exit 3
  dismissed by the user (terminal: end of input)
                                          prints "closed: dismissed"    exit 4
  closed by a program, or reason unknown  prints "closed: closed"       exit 5
  --timeout reached (the host closes it)  prints "closed: timeout"      exit 6
  SIGINT / SIGTERM (the host closes it)                                 exit 130 / 143
With --verbose a click also prints "payload: " and the click command's whole payload.

Preference options:
  --global                  use the scope shared by every application
  --encrypted               store the value encrypted

Options:
  (before or after the command)
  --library PATH            the extension to load (default: libondrel.so beside this program)
  --applet-dir DIR          the extension's folder (default: ondrel-applet beside this program)
  --terminal                the container shows notifications on the terminal even when a
                            desktop is there
  --verbose                 print the extension's log lines on standard error
  -?, --help                show this help
  -v, --version             show the version

Environment: XDG_CONFIG_HOME (preferences in $XDG_CONFIG_HOME/ondrel), LANGUAGE, LC_ALL,
LC_MESSAGES, LANG (language of localized texts), ONDREL_SUITE_APP_ID.
Exit status: 0 success, 1 failure, 2 bad usage; notify --wait as above: 3 expired,
4 dismissed, 5 closed, 6 timeout, 130 interrupted, 143 terminated.
)";
}

// Decides whether "prefs set" normalizes its value. The match is exact and case-sensitive; the
// value of another key is kept as typed.
bool CommandLine::IsBooleanPreference(std::string const& key) {
  return key == "showNotifications";
}

// Reduces the accepted spellings to "true" or "false", ignoring ASCII case whatever the locale, so
// "ON" becomes "true". The output is written only after a match and the method returns at once,
// which lets Parse() pass one string as both input and output and still quote the original when
// nothing matches.
bool CommandLine::NormalizeBoolean(std::string const& text, std::string& out) {
  for (char const* yes : {"true", "1", "yes", "on"}) {
    if (g_ascii_strcasecmp(text.c_str(), yes) == 0) {
      out = "true";
      return true;
    }
  }
  for (char const* no : {"false", "0", "no", "off"}) {
    if (g_ascii_strcasecmp(text.c_str(), no) == 0) {
      out = "false";
      return true;
    }
  }
  return false;
}

// Works in two passes: the loop sorts the arguments into options, applied at once, and
// positionals; then the command word decides which of them are acceptable. The arguments must not
// include the program name, since the first positional is taken as the command. On failure out is
// untouched and error holds the reason.
bool CommandLine::Parse(std::vector<std::string> const& args, HostOptions& out,
                        std::string& error) {
  // Filled step by step and copied to out only at the end, so a failure halfway never shows the
  // caller partial options.
  HostOptions o;
  std::vector<std::string> positional;
  std::string notifyOption;  // the first notify option given, as written
  // Recorded separately because the stored number of seconds cannot tell whether it was typed or
  // is the default.
  bool idleExitGiven = false;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string const& arg = args[i];
    // A lone "-" and an empty argument count as positionals; the size test also comes before the
    // look at the first character. A positional that starts with a dash, such as a body "-5", has
    // to come after "--".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    // Only the first "--" is swallowed; a second one fails the test above and becomes a
    // positional.
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // One option ("--name[=value]") or a group of letters ("-ew", "-t5000").
    std::vector<std::pair<Option const*, std::string>> given;  // option, as written
    // One inline value per argument is enough: in a group of letters, an option that takes a value
    // is the last one, because it claims whatever follows it.
    std::string inlineValue;
    bool hasInline = false;
    if (arg.rfind("--", 0) == 0) {
      std::string name = arg.substr(2);
      // Splits at the first "=", so "--hint=string:a:b=c" keeps "string:a:b=c" whole. The value is
      // cut out before the name is shortened. "--title=" counts as an inline value that is empty
      // and does not reach for the next argument.
      if (auto eq = name.find('='); eq != std::string::npos) {
        inlineValue = name.substr(eq + 1);
        name.resize(eq);
        hasInline = true;
      }
      Option const* option = FindLong(name);
      if (option == nullptr) {
        error = "unknown option --" + name;
        return false;
      }
      // Without this, "--wait=no" would switch waiting on and silently lose the "no".
      if (hasInline && !option->takesValue) {
        error = "option --" + name + " takes no value";
        return false;
      }
      given.emplace_back(option, "--" + name);
    } else {
      // Starts after the dash and looks up one letter at a time, so "-ew" is the same as "-e -w".
      for (size_t j = 1; j < arg.size(); ++j) {
        Option const* option = FindLetter(arg[j]);
        if (option == nullptr) {
          error = std::string("unknown option -") + arg[j];
          return false;
        }
        given.emplace_back(option, std::string("-") + arg[j]);
        // The rest of the argument becomes the value: "-ewt5000" gives e, w, and t with 5000. As
        // the last letter, in "-wt 5000", t takes the next argument instead. An "=" is not skipped
        // here, so "-t=5000" passes on "=5000" and is refused as a number.
        if (option->takesValue && j + 1 < arg.size()) {
          inlineValue = arg.substr(j + 1);
          hasInline = true;
          break;
        }
      }
    }
    // Runs only once the whole argument is recognized, so a group with an unknown letter applies
    // none of its options.
    for (auto const& [option, spelled] : given) {
      // Help and version end the scan and need no command. Later arguments are not read: "--help
      // --bogus" succeeds, while "--bogus --help" fails on the first.
      if (option->id == Id::Help || option->id == Id::Version) {
        // Starts from fresh options so that nothing from earlier arguments, or from the caller's
        // object, comes along with the command.
        out = HostOptions{};
        out.command =
            option->id == Id::Help ? HostOptions::Command::Help : HostOptions::Command::Version;
        return true;
      }
      std::string value;
      if (option->takesValue) {
        if (hasInline) {
          value = inlineValue;
        } else if (i + 1 < args.size()) {
          // Moves the outer loop on as well, so the value is not read again as an argument. It is
          // taken whatever it looks like: "-t -1" works, and "--title --wait" makes "--wait" the
          // title.
          value = args[++i];
        } else {
          error = "option " + spelled + " needs a value";
          return false;
        }
      }
      // Options may come before the command, so whether this one fits can only be judged after the
      // loop. The first is enough for the message.
      if (option->notifyOnly && notifyOption.empty())
        notifyOption = spelled;
      idleExitGiven = idleExitGiven || option->id == Id::IdleExit;
      if (!Apply(*option, spelled, value, o, error))
        return false;
    }
  }
  if (positional.empty()) {
    error = "no command given (notify, prefs, session, serve, config)";
    return false;
  }
  std::string const& command = positional[0];
  // For example, "prefs get KEY -w" ends with "-w belongs to notify".
  if (!notifyOption.empty() && command != "notify") {
    error = notifyOption + " belongs to notify";
    return false;
  }
  if (idleExitGiven && command != "serve") {
    error = "--idle-exit belongs to serve";
    return false;
  }
  // How many positionals the command takes, its own word included. Session and serve keep this 1,
  // the other commands set their own.
  size_t expected = 1;
  if (command == "notify") {
    o.command = HostOptions::Command::Notify;
    // Has already limited the positionals to three, so the count is then accepted as it stands.
    if (!CheckNotify(o, positional, error))
      return false;
    expected = positional.size();
  } else if (command == "session") {
    o.command = HostOptions::Command::Session;
  } else if (command == "serve") {
    o.command = HostOptions::Command::Serve;
  } else if (command == "config") {
    o.command = HostOptions::Command::Config;
    // Hands over the positionals with "config" still in front; their number and meaning are not
    // checked here.
    o.configArgs = positional;
    expected = positional.size();
  } else if (command == "prefs") {
    // The size test must come first, as a bare "prefs" has no second entry; it ends in the message
    // below.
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
    // Get and set name what they need. It also makes sure that the entries read just below exist.
    // A surplus after "prefs check" is left to the general test at the end.
    if (positional.size() != expected && expected > 2) {
      error = expected == 3 ? "prefs get needs exactly one KEY"
                            : "prefs set needs exactly KEY and VALUE";
      return false;
    }
    if (expected > 2)
      o.key = positional[2];
    if (expected == 4)
      o.value = positional[3];
    // A quoted empty argument still counts as a positional, so the count alone does not catch it.
    if (expected > 2 && o.key.empty()) {
      error = "the preference KEY must not be empty";
      return false;
    }
    // Only for set, the one form that expects four. "prefs set showNotifications ON" stores
    // "true"; for "maybe" the value stays as typed and is quoted in the message.
    if (expected == 4 && IsBooleanPreference(o.key) && !NormalizeBoolean(o.value, o.value)) {
      error = o.key + " takes true or false (also 1/0, yes/no, on/off), not \"" + o.value + "\"";
      return false;
    }
  } else {
    error = "unknown command \"" + command + "\"";
    return false;
  }
  // Each command above has ensured at least the expected number, so a difference can only be a
  // surplus and the entry named here exists: "session now" complains about "now".
  if (positional.size() != expected) {
    error = "unexpected argument \"" + positional[expected] + "\"";
    return false;
  }
  out = o;
  return true;
}

}  // namespace ondrel::host
