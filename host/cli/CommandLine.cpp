// One table of options: each has its letter and long name, whether it takes a value, whether it
// belongs to notify, and what it does to the options (apply). The commands and their
// arguments are a second table.
#include "host/cli/CommandLine.h"

#include <glib.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <optional>
#include <string_view>

#include "host/model/BodyMarkup.h"

namespace ondrel::host {
namespace {

// An option as the command line gave it: as written ("-t", "--expire-time") and its value.
struct Given {
  // References, not copies: both strings are locals of ReadOption and last only for the one apply
  // call, so an apply function must copy whatever it keeps.
  std::string const& spelled;
  std::string const& value;
};

// Accepts the text only when all of it is one number that fits Number: "12" passes, while "",
// "12x", " 12", "+12" and an overflowing value fail. For "12x" std::from_chars has already written
// 12 when the end check fails, so `out` means something only after a true result.
template <typename Number>
bool ParseWhole(std::string const& text, Number& out) {
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A repeated option overwrites the earlier value: "-T a -T b" leaves the title "b". Hints, actions
// and values have rows of their own that append instead.
Result Set(std::string& field, Given const& g) {
  field = g.value;
  return Result::Ok();
}

Result SetFlag(bool& field) {
  field = true;
  return Result::Ok();
}

// Help and Version stop the reading instead of changing the options; ReadOption tests for them
// before it looks for a value or calls apply.
enum class Kind { Help, Version, Other };

// The apply functions are captureless lambdas, which convert to the plain function pointer held
// here. A new option needs a row in kOptions and its text in kUsage; the readers below find it
// through the table.
struct Option {
  char letter;  // 0: none
  char const* name;
  bool takesValue;
  // ReadOption records the first such option, and Parse refuses it once the command turns out not
  // to be notify. It cannot be refused while reading, because options may stand before the
  // command.
  bool notifyOnly;
  Result (*apply)(Given const& g, HostOptions& h);
  Kind kind = Kind::Other;
};

// Fills the apply column for help and version, whose rows ReadOption leaves before it would call
// apply.
Result Nothing(Given const&, HostOptions&) {
  return Result::Ok();
}

// clang-format off
Option const kOptions[] = {
    {'?', "help",        false, false, &Nothing, Kind::Help},
    {'v', "version",     false, false, &Nothing, Kind::Version},
    {0,   "library",     true,  false, [](Given const& g, HostOptions& h) { return Set(h.library, g); }},
    {0,   "applet-dir",  true,  false, [](Given const& g, HostOptions& h) { return Set(h.appletDir, g); }},
    {0,   "terminal",    false, false, [](Given const&, HostOptions& h) { return SetFlag(h.terminal); }},
    {0,   "verbose",     false, false, [](Given const&, HostOptions& h) { return SetFlag(h.verbose); }},
    {0,   "global",      false, false, [](Given const&, HostOptions& h) { return SetFlag(h.global); }},
    {0,   "encrypted",   false, false, [](Given const&, HostOptions& h) { return SetFlag(h.encrypted); }},
    {'T', "title",       true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.title, g); }},
    {'m', "message",     true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.message, g); }},
    {'u', "urgency",     true,  true,  [](Given const& g, HostOptions& h) {
       // emplace() makes the optional engaged before the text is parsed, even for a bad level.
       // That does no harm, as a failure makes Parse drop the whole Reading. An engaged urgency is
       // how NotifyRequest later tells a given level from the default.
       if (NotificationRequest::ParseUrgency(g.value, h.notification.urgency.emplace()))
         return Result::Ok();
       return Result::Failure(g.spelled + " must be low, normal or critical, not \"" + g.value + "\"");
     }},
    {'t', "expire-time", true,  true,  [](Given const& g, HostOptions& h) {
       std::int32_t& ms = h.notification.expireTimeoutMs;
       // The type limits the upper end and this test the lower: "-1" and "0" pass, "-2" parses but
       // is refused, and "2147483648" already fails in ParseWhole.
       if (ParseWhole(g.value, ms) && ms >= -1)
         return Result::Ok();
       return Result::Failure(g.spelled + " must be milliseconds (0: never, -1: the desktop's default), not \"" +
                              g.value + "\"");
     }},
    {'a', "app-name",    true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.appName, g); }},
    {'i', "icon",        true,  true,  [](Given const& g, HostOptions& h) {
       // setIcon knows why it refused the icon, but not whether "-i" or "--icon" was typed, so the
       // spelling is put in front of its error.
       if (Result const set = h.notification.setIcon(g.value); !set)
         return Result::Failure(g.spelled + " " + set.error());
       return Result::Ok();
     }},
    {'c', "category",    true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.category, g); }},
    {'h', "hint",        true,  true,  [](Given const& g, HostOptions& h) {
       // The hint is parsed straight into a new last element. After a failure that element stays
       // in the list, but the list is thrown away with the Reading.
       return NotificationRequest::ParseHint(g.value, h.notification.hints.emplace_back());
     }},
    {'e', "transient",   false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.notification.transient); }},
    {'r', "replace-id",  true,  true,  [](Given const& g, HostOptions& h) {
       if (ParseWhole(g.value, h.notification.replacesId))
         return Result::Ok();
       return Result::Failure(g.spelled + " must be a notification id, not \"" + g.value + "\"");
     }},
    {'p', "print-id",    false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.printId); }},
    {'A', "action",      true,  true,  [](Given const& g, HostOptions& h) {
       auto& actions = h.notification.actions;
       // The size is read before the push, so it is the position of this action: 0 for the first,
       // 1 for the second. Earlier actions count whether or not they were given a name.
       actions.push_back(NotificationRequest::ParseAction(g.value, actions.size()));
       return Result::Ok();
     }},
    {'w', "wait",        false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.wait); }},
    {0,   "report",      false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.report); }},
    {0,   "on-click",    true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.onClick, g); }},
    {'x', "context",     true,  true,  [](Given const& g, HostOptions& h) { return Set(h.notification.context, g); }},
    {'l', "localize",    false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.notification.localize); }},
    {0,   "value",       true,  true,  [](Given const& g, HostOptions& h) {
       h.notification.values.push_back(g.value);
       return Result::Ok();
     }},
    {0,   "timeout",     true,  true,  [](Given const& g, HostOptions& h) {
       // Zero is refused because timeoutSeconds uses 0 for "no timeout"; CheckNotify can therefore
       // take any value above 0 as proof that the option was given.
       if (ParseWhole(g.value, h.timeoutSeconds) && h.timeoutSeconds > 0)
         return Result::Ok();
       return Result::Failure("--timeout must be a positive number of seconds, not \"" + g.value + "\"");
     }},
    {0,   "markup",      false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.notification.markup); }},
    {0,   "no-service",  false, true,  [](Given const&, HostOptions& h) { return SetFlag(h.noService); }},
    {0,   "idle-exit",   true,  false, [](Given const& g, HostOptions& h) {
       // Unlike --timeout, zero is a valid choice here, so only negative numbers are refused.
       if (ParseWhole(g.value, h.idleExitSeconds) && h.idleExitSeconds >= 0)
         return Result::Ok();
       return Result::Failure("--idle-exit must be a number of seconds (0: never), not \"" + g.value + "\"");
     }},
};
// clang-format on

Option const* FindLong(std::string const& name) {
  // Names must match in full; an abbreviation such as "--verb" for "--verbose" is not found.
  for (Option const& o : kOptions) {
    if (name == o.name)
      return &o;
  }
  return nullptr;
}

// The test for 0 keeps the rows without a letter out of the search, so a zero character cannot
// select the first of them. The pointer returned refers to the static table and stays valid.
Option const* FindLetter(char letter) {
  for (Option const& o : kOptions) {
    if (o.letter != 0 && o.letter == letter)
      return &o;
  }
  return nullptr;
}

// The command line as it is read: the options so far, the words that are not options, and
// what the checks after the last argument need to know.
struct Reading {
  // Everything is collected here, and Parse copies it to the caller's options only at the end,
  // which is what leaves them unchanged on a failure.
  HostOptions options;
  std::vector<std::string> positional;
  std::string notifyOption;  // the first notify option given, as written
  // Needed beside the number itself: "--idle-exit 300" gives the same value as the default, yet
  // must still be refused for commands other than serve.
  bool idleExitGiven = false;
  std::optional<HostOptions::Command> helpOrVersion;
};

// The options one argument names: one "--name[=value]", or a group of letters ("-ew",
// "-t5000"), whose value may follow its letter.
struct Named {
  std::vector<std::pair<Option const*, std::string>> options;  // option, as written
  // Belongs to the last entry of `options`, the only one that can take a value. Unset differs from
  // empty: "--title=" gives an empty value, while "--title" takes the next argument.
  std::optional<std::string> inlineValue;
};

Result NameLong(std::string const& arg, Named& out) {
  std::string name = arg.substr(2);
  // Splits at the first "=", so a value may contain more of them: "--action=open=Open it" gives
  // the name "action" and the value "open=Open it". The value is copied out before resize cuts the
  // name down.
  if (auto eq = name.find('='); eq != std::string::npos) {
    out.inlineValue = name.substr(eq + 1);
    name.resize(eq);
  }
  Option const* option = FindLong(name);
  if (option == nullptr)
    return Result::Failure("unknown option --" + name);
  // Only the "=" form can be caught here. In "--wait 5" the 5 is left as an ordinary word, which
  // the command's own checks then judge.
  if (out.inlineValue && !option->takesValue)
    return Result::Failure("option --" + name + " takes no value");
  out.options.emplace_back(option, "--" + name);
  return Result::Ok();
}

// The whole group is looked up before ReadOption applies any of it, so an unknown letter fails the
// group even when it stands after -? or -v.
Result NameLetters(std::string const& arg, Named& out) {
  for (size_t j = 1; j < arg.size(); ++j) {
    Option const* option = FindLetter(arg[j]);
    if (option == nullptr)
      return Result::Failure(std::string("unknown option -") + arg[j]);
    out.options.emplace_back(option, std::string("-") + arg[j]);
    // The first letter that takes a value claims the rest of the argument: "-wt5000" gives w, then
    // t with "5000", and "-tw" gives t the value "w". When that letter comes last, as in "-wt", no
    // inline value is set and ReadOption takes the next argument.
    if (option->takesValue && j + 1 < arg.size()) {
      out.inlineValue = arg.substr(j + 1);
      break;
    }
  }
  return Result::Ok();
}

// Reads the option argument args[i] (and its value, which may be the next argument).
Result ReadOption(std::vector<std::string> const& args, size_t& i, Reading& r) {
  std::string const& arg = args[i];
  Named named;
  // Parse has already dealt with a lone "--" and with arguments shorter than two characters, so a
  // name or at least one letter follows the dashes.
  Result found = arg.rfind("--", 0) == 0 ? NameLong(arg, named) : NameLetters(arg, named);
  if (!found)
    return found;
  // Options apply from left to right, and the first failure ends the loop. At most the last one
  // takes a value, so `i` moves forward by one at the most.
  for (auto const& [option, spelled] : named.options) {
    if (option->kind != Kind::Other) {
      // Whatever follows in the group is skipped; Parse sees this field set and stops reading the
      // command line.
      r.helpOrVersion =
          option->kind == Kind::Help ? HostOptions::Command::Help : HostOptions::Command::Version;
      return Result::Ok();
    }
    std::string value;
    if (option->takesValue) {
      // The next argument is taken as it stands, even when it begins with a dash: "-t -1" sets -1,
      // and "-m --" makes "--" the message instead of ending the options. Advancing `i` keeps
      // Parse from reading the value again as an argument.
      if (named.inlineValue)
        value = *named.inlineValue;
      else if (i + 1 < args.size())
        value = args[++i];
      else
        return Result::Failure("option " + spelled + " needs a value");
    }
    // Only the first one is kept, since a single name is enough for the error message.
    if (option->notifyOnly && r.notifyOption.empty())
      r.notifyOption = spelled;
    r.idleExitGiven = r.idleExitGiven || std::string_view(option->name) == "idle-exit";
    Result applied = option->apply(Given{spelled, value}, r.options);
    if (!applied)
      return applied;
  }
  return Result::Ok();
}

// The notify command's own checks, once every option is read.
Result CheckNotify(HostOptions& o, std::vector<std::string> const& positional) {
  NotificationRequest& n = o.notification;
  // positional[0] is the command word itself, so three words are the most: notify, SUMMARY and
  // BODY. The first surplus word is positional[3].
  if (positional.size() > 3)
    return Result::Failure("unexpected argument \"" + positional[3] +
                           "\" (notify takes SUMMARY and BODY)");
  if (positional.size() >= 2) {
    // An option already holds the title, so a SUMMARY would silently replace it; the conflict is
    // reported instead. An empty "--title=" does not count as given, because only the text is
    // tested.
    if (!n.title.empty())
      return Result::Failure("SUMMARY \"" + positional[1] + "\" and --title both given");
    n.title = positional[1];
  }
  if (positional.size() == 3) {
    if (!n.message.empty())
      return Result::Failure("BODY \"" + positional[2] + "\" and --message both given");
    n.message = positional[2];
  }
  if (n.title.empty() && n.message.empty())
    return Result::Failure("notify needs a SUMMARY (or --title) or --message");
  // Has to come after SUMMARY and BODY are copied in, so that they are treated like the texts
  // given by options, and before the markup check, which then sees the message in its final form.
  n.makeVisible();
  // The buttons need something that hears their click.
  if (!n.actions.empty())
    o.wait = true;
  if (!n.context.empty() && n.onClick.empty() && !o.wait)
    return Result::Failure("--context needs --on-click or --wait");
  if (o.timeoutSeconds > 0 && !o.wait)
    return Result::Failure("--timeout needs --wait (or --action)");
  o.report = o.report || !n.onClick.empty() || !n.context.empty() || n.localize || o.verbose;
  if (n.markup) {
    // Bad markup is refused while the command line is read, before a notification is attempted.
    // The check runs only with --markup; otherwise the message may hold any such characters.
    if (Result const checked = BodyMarkup::Check(n.message); !checked)
      return Result::Failure("--markup: " + checked.error());
  }
  return Result::Ok();
}

// "prefs get KEY", "prefs set KEY VALUE", "prefs check": how many words each takes.
Result ReadPrefs(HostOptions& o, std::vector<std::string> const& positional, size_t& expected) {
  // A bare "prefs" gives an empty word, which falls through to the usage error instead of reading
  // past the end of the list.
  std::string const sub = positional.size() >= 2 ? positional[1] : std::string();
  if (sub == "get") {
    o.command = HostOptions::Command::PrefsGet;
    expected = 3;
  } else if (sub == "set") {
    o.command = HostOptions::Command::PrefsSet;
    expected = 4;
  } else if (sub == "check") {
    o.command = HostOptions::Command::PrefsCheck;
    expected = 2;
    // Returns before the KEY checks, as check has no key. Surplus words are left to Parse, which
    // compares the count with `expected`.
    return Result::Ok();
  } else {
    return Result::Failure("prefs needs get KEY, set KEY VALUE or check");
  }
  // The count has to be exact before positional[2] and positional[3] are read below. Parse's later
  // comparison would come too late for that, and it can name only a surplus word, not a lacking
  // one.
  if (positional.size() != expected)
    return Result::Failure(expected == 3 ? "prefs get needs exactly one KEY"
                                         : "prefs set needs exactly KEY and VALUE");
  o.key = positional[2];
  if (expected == 4)
    o.value = positional[3];
  if (o.key.empty())
    return Result::Failure("the preference KEY must not be empty");
  // The value is both input and output: "OFF" is stored as "false". NormalizeBoolean leaves it
  // untouched on failure, so the message below still quotes what was typed. Other keys keep their
  // value as written.
  if (expected == 4 && CommandLine::IsBooleanPreference(o.key) &&
      !CommandLine::NormalizeBoolean(o.value, o.value)) {
    return Result::Failure(o.key + " takes true or false (also 1/0, yes/no, on/off), not \"" +
                           o.value + "\"");
  }
  return Result::Ok();
}

// The command that the first word names, with its arguments; `expected` is how many words it
// takes in all.
Result ReadCommand(HostOptions& o, std::vector<std::string> const& positional, size_t& expected) {
  // Needs at least one word; Parse makes sure of that before it calls.
  std::string const& command = positional[0];
  expected = 1;
  if (command == "notify") {
    o.command = HostOptions::Command::Notify;
    // Setting the count to what was given makes Parse's comparison pass; CheckNotify applies its
    // own limit and its own message.
    expected = positional.size();
    return CheckNotify(o, positional);
  }
  if (command == "session") {
    o.command = HostOptions::Command::Session;
  } else if (command == "serve") {
    o.command = HostOptions::Command::Serve;
  } else if (command == "config") {
    o.command = HostOptions::Command::Config;
    // The words go on unchecked, with "config" itself as the first, so whoever runs the command
    // must check their number and meaning.
    o.configArgs = positional;
    expected = positional.size();
  } else if (command == "prefs") {
    return ReadPrefs(o, positional, expected);
  } else {
    return Result::Failure("unknown command \"" + command + "\"");
  }
  return Result::Ok();
}

// A raw string, so quotes and line breaks stand as they are, but a closing parenthesis directly
// followed by a double quote would end it early. Its numbers are written by hand: 300 and 60
// repeat idleExitSeconds and kOwnPresentationWaitSeconds, and the exit statuses repeat ExitStatus,
// so they have to be changed together.
constexpr char kUsage[] = R"(Usage: ondrel-host [OPTIONS] COMMAND [ARGS]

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
  -u, --urgency LEVEL       low, normal (the default) or critical
  -t, --expire-time MS      the desktop closes it after MS milliseconds (0: never)
  -a, --app-name NAME       the application name the desktop shows (default Ondrel)
  -i, --icon ICON           an icon name, an image file (a path or a file:// URI: a regular
                            file of at most 16 MiB), "" for none (the default), or info,
                            warning, error, app: the desktop's information, warning and error
                            icons and the suite's own
  -c, --category TYPE       the notification's category (e.g. "transfer.complete")
  -h, --hint TYPE:NAME:VALUE
                            extra data for the desktop; TYPE is int, double, string, byte,
                            boolean or variant (GVariant text, e.g. "variant:x-pos:int32 5");
                            a hint wins over -u, -c and -e; urgency must be a byte 0 to 2
  -e, --transient           the desktop does not keep it in its history
  -r, --replace-id ID       replace the notification with this id
  -p, --print-id            print the notification's id (nothing when the desktop did not
                            show it)
  -A, --action [NAME=]LABEL
                            a button (repeatable); without NAME it is named by its position,
                            counting from 0. Implies --wait
  -w, --wait                wait until the notification is clicked or closed
      --report              report how it ended, with an exit status for each ending (see
                            below); also what --on-click, --context, --localize and --verbose do
      --markup              the body is markup (b, i, u, a href, img src alt); it is sent as
                            such when the desktop supports body markup, as its text otherwise
      --on-click COMMAND    command sent back to this program when the notification is clicked
                            (default with --wait --report: NotificationClicked)
  -x, --context TEXT        context that comes back with the click command
  -l, --localize            translate title and message through the extension's dictionaries
      --value VALUE         value for the next placeholder (repeatable)
      --timeout SECONDS     with --wait or -A: give up after SECONDS and close the notification
                            (default: until it is clicked or closed; 60 on the older platform
                            roads, where the extension shows it itself)
      --no-service          show it with a host in this process, not through the session
                            service (also what --library, --applet-dir, --terminal and
                            --verbose do, and what happens when the service cannot be reached)

How notify ends:
  as notify-send (the default)            -A: prints the clicked button's NAME alone (nothing
                                          when it closes without a click); -w: prints
                                          nothing; exit 0 for every ending
  the host's report (--report)            prints how it ended, and exits with its status:
  clicked (the notification or a button)  "command: C", "context: X" (when a click command
                                          was sent), "action: NAME" (the notification
                                          itself: default)                         exit 0
  expired                                 "closed: expired"                        exit 3
  dismissed by the user (terminal: end of input)
                                          "closed: dismissed"                      exit 4
  closed by a program, or reason unknown  "closed: closed"                         exit 5
  --timeout reached (the host closes it)  "closed: timeout"                        exit 6
  nothing shown (notifications are off)   a line on standard error                 exit 7
                                          (also without --wait; without --report: exit 0)
  SIGINT / SIGTERM (the host closes it)   in either mode                     exit 130 / 143
With --verbose a click also prints "payload: " and the click command's whole payload. Without
a desktop (no session bus, no notification service) the notification is shown on standard
error, with the reason in one line; a session bus that DBUS_SESSION_BUS_ADDRESS names but that
cannot be reached is exit status 1 unless --terminal is given.

Preference options:
  --global                  use the scope shared by every application
  --encrypted               store the value encrypted

Options:
  (before or after the command)
  --library PATH            the extension to load (default: libondrel.so in the library folder
                            of this program's installation)
  --applet-dir DIR          the extension's folder (default: share/ondrel/ondrel-applet of
                            this program's installation)
  --terminal                the container shows notifications on the terminal even when a
                            desktop is there
  --verbose                 print the extension's log lines on standard error
  -?, --help                show this help
  -v, --version             show the version

Environment: XDG_CONFIG_HOME (preferences in $XDG_CONFIG_HOME/ondrel), LANGUAGE, LC_ALL,
LC_MESSAGES, LANG (language of localized texts: LANGUAGE counts only when the locale is set
and is not C or POSIX), ONDREL_SUITE_APP_ID, ONDREL_SYSTEM_VERSION (the platform version: below
10.8 the extension shows notifications itself), DBUS_SESSION_BUS_ADDRESS.
Exit status: 0 success, 1 failure, 2 bad usage; notify with --report as above: 3 expired,
4 dismissed, 5 closed, 6 timeout, 7 unshown, 130 interrupted, 143 terminated (also without
--report).
)";
;

}  // namespace

std::string CommandLine::Usage() {
  return kUsage;
}

bool CommandLine::InProcessOnly(HostOptions const& options) {
  // For the two paths the test is for text, not for whether the option was given: "--library="
  // with an empty value does not ask for a host in this process.
  return options.noService || !options.library.empty() || !options.appletDir.empty() ||
         options.terminal || options.verbose;
}

bool CommandLine::IsBooleanPreference(std::string const& key) {
  // The match is exact and case counts, unlike the values that NormalizeBoolean takes.
  return key == "showNotifications";
}

bool CommandLine::NormalizeBoolean(std::string const& text, std::string& out) {
  // `out` is written only on a match, right before returning, so the caller may pass the same
  // string for both parameters. The comparison folds ASCII letters only and does not depend on the
  // locale.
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

NotificationRequest CommandLine::NotifyRequest(HostOptions const& options) {
  // Works on a copy, so the defaults added below never show up in the caller's options.
  NotificationRequest request = options.notification;
  // Three cases: without wait the click command is dropped even if given; with wait and report an
  // empty one gets the default; with wait alone it stays as given, possibly empty.
  if (!options.wait)
    request.onClick.clear();
  else if (options.report && request.onClick.empty())
    request.onClick = "NotificationClicked";
  if (!request.urgency)
    request.urgency = DesktopNotification::Urgency::Normal;
  bool named = false;
  // A "sender-pid" given with --hint wins; the search avoids sending the same name twice.
  // Otherwise process 4321 adds the text "int64 4321", where the prefix fixes the type that a bare
  // number would not have.
  for (auto const& hint : request.hints)
    named = named || hint.name == "sender-pid";
  if (!named) {
    request.hints.push_back(
        {"sender-pid", DesktopNotification::Serialized{"int64 " + std::to_string(getpid())}});
  }
  return request;
}

Result CommandLine::Parse(std::vector<std::string> const& args, HostOptions& out) {
  Reading r;
  r.options.notification.noIcon = true;  // until --icon names one
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string const& arg = args[i];
    // A lone "-" and an empty argument count as words, as does everything after "--". A word that
    // begins with a dash, such as a SUMMARY "-5 degrees", therefore needs "--" before it.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      r.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (Result read = ReadOption(args, i, r); !read) {
      return read;
    } else if (r.helpOrVersion) {
      // Help and version win over everything after them, even a wrong option or a missing command,
      // but an error in an earlier argument has already been returned. The reset drops the options
      // read so far.
      out = HostOptions{};
      out.command = *r.helpOrVersion;
      return Result::Ok();
    }
  }
  if (r.positional.empty())
    return Result::Failure("no command given (notify, prefs, session, serve, config)");
  std::string const& command = r.positional[0];
  // These checks wait until the loop is done because the command may follow its options, as in "-T
  // Hello notify".
  if (!r.notifyOption.empty() && command != "notify")
    return Result::Failure(r.notifyOption + " belongs to notify");
  if (r.idleExitGiven && command != "serve")
    return Result::Failure("--idle-exit belongs to serve");
  size_t expected = 1;
  if (Result read = ReadCommand(r.options, r.positional, expected); !read)
    return read;
  // Only a surplus can get here: ReadCommand never sets `expected` above the number of words when
  // it succeeds, so positional[expected] exists. For "session now" it is 1, and the message names
  // "now".
  if (r.positional.size() != expected)
    return Result::Failure("unexpected argument \"" + r.positional[expected] + "\"");
  out = r.options;
  return Result::Ok();
}

}  // namespace ondrel::host
