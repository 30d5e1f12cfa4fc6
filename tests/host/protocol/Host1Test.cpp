// The session service's interface as the host's code writes it (Host1, NotifyOptions) against
// what is installed and documented: every method and signal with its signature in the
// interface description, every Notify option with its type in docs/dbus-interface.md, and the
// values built for each member of the member's type.
#include "host/protocol/Host1.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "host/protocol/NotifyOptions.h"

namespace ondrel::host {
namespace {

// The tuple type of an introspected argument list.
std::string TupleOf(GDBusArgInfo** args) {
  // GDBus ends argument arrays with a null pointer and may give a null array for no arguments;
  // both lead to "()". Arguments of types "s" and "u" give "(su)".
  std::string type = "(";
  for (GDBusArgInfo** arg = args; arg != nullptr && *arg != nullptr; ++arg)
    type += (*arg)->signature;
  return type + ")";
}

// Owns the parsed description for the length of a test. If the XML does not parse or lacks the
// interface, the interface pointer stays null, which the test asserts before using it.
struct Introspected {
  Introspected() {
    node = g_dbus_node_info_new_for_xml(Host1::Introspection(), nullptr);
    interface =
        node != nullptr ? g_dbus_node_info_lookup_interface(node, Host1::kInterface) : nullptr;
  }
  ~Introspected() {
    if (node != nullptr)
      g_dbus_node_info_unref(node);
  }
  GDBusNodeInfo* node = nullptr;
  // Borrowed from node: it has no reference of its own and is valid only until node is released.
  GDBusInterfaceInfo* interface = nullptr;
};

TEST(Host1, TableMatchesTheInstalledInterfaceDescription) {
  Introspected xml;
  ASSERT_NE(xml.interface, nullptr);
  std::set<std::string> methods;
  // This loop goes from the description to the table, so a method added to the XML alone fails
  // here. The loop after it goes the other way, from the listed enum values to the names collected
  // here.
  for (GDBusMethodInfo** m = xml.interface->methods; *m != nullptr; ++m) {
    methods.insert((*m)->name);
    std::optional<Host1::Method> const method = Host1::FindMethod((*m)->name);
    ASSERT_TRUE(method.has_value()) << (*m)->name << " is not in the table";
    EXPECT_EQ(Host1::Of(*method).in, TupleOf((*m)->in_args)) << (*m)->name;
    EXPECT_EQ(Host1::Of(*method).out, TupleOf((*m)->out_args)) << (*m)->name;
  }
  for (Host1::Method method : {Host1::Method::ProcessMessage, Host1::Method::Notify,
                               Host1::Method::CloseNotification, Host1::Method::AwaitEnding})
    EXPECT_EQ(methods.count(Host1::Of(method).name), 1u) << Host1::Of(method).name;
  // Signals are checked from the table to the description only; a signal that exists only in the
  // XML would not be noticed here.
  for (Host1::Signal signal : {Host1::Signal::Message, Host1::Signal::NotificationEnded}) {
    GDBusSignalInfo* info =
        g_dbus_interface_info_lookup_signal(xml.interface, Host1::Of(signal).name);
    ASSERT_NE(info, nullptr) << Host1::Of(signal).name;
    EXPECT_EQ(Host1::Of(signal).in, TupleOf(info->args)) << Host1::Of(signal).name;
  }
  // Introspect belongs to a standard D-Bus interface and not to Host1, so the lookup must not know
  // it.
  EXPECT_FALSE(Host1::FindMethod("Introspect").has_value());
}

TEST(Host1, ValuesHaveTheirMembersTypes) {
  struct Case {
    char const* what;
    // Holds a floating reference from the builder until the loop below takes it over.
    GVariant* value;
    char const* type;
  };
  Case const cases[] = {
      {"ProcessMessage", Host1::ProcessMessageArguments("<command/>"),
       Host1::Of(Host1::Method::ProcessMessage).in},
      {"ProcessMessage result", Host1::DocumentResult("<command/>"),
       Host1::Of(Host1::Method::ProcessMessage).out},
      {"Notify", Host1::NotifyArguments("t", "m", NotifyOptions::Build({}, {})),
       Host1::Of(Host1::Method::Notify).in},
      {"Notify result", Host1::IdResult(7), Host1::Of(Host1::Method::Notify).out},
      {"CloseNotification", Host1::CloseNotificationArguments(7),
       Host1::Of(Host1::Method::CloseNotification).in},
      {"AwaitEnding", Host1::AwaitEndingArguments(7), Host1::Of(Host1::Method::AwaitEnding).in},
      {"AwaitEnding result", Host1::EndingResult("clicked", {{"action", "a"}}),
       Host1::Of(Host1::Method::AwaitEnding).out},
      {"Message", Host1::MessageSignal("<command/>"), Host1::Of(Host1::Signal::Message).in},
      {"NotificationEnded", Host1::NotificationEndedSignal(7, "clicked", {{"action", "a"}}),
       Host1::Of(Host1::Signal::NotificationEnded).in},
  };
  for (Case const& c : cases) {
    // Sinking turns the floating reference into an owned one, so the unref below releases the
    // value. The type string belongs to the value and has to be compared before that.
    GVariant* value = g_variant_ref_sink(c.value);
    EXPECT_STREQ(g_variant_get_type_string(value), c.type) << c.what;
    g_variant_unref(value);
  }
  GVariant* ended = g_variant_ref_sink(
      Host1::NotificationEndedSignal(9, "expired", {{"command", "C"}, {"context", "X"}}));
  Host1::Ended read;
  ASSERT_TRUE(Host1::ReadNotificationEnded(ended, read));
  EXPECT_EQ(read.id, 9u);
  EXPECT_EQ(read.ending, "expired");
  EXPECT_EQ(read.details, (std::map<std::string, std::string>{{"command", "C"}, {"context", "X"}}));
  Host1::Ended awaited;
  // The signal's tuple carries the notification's id and AwaitEnding's result does not, so the
  // reader must tell them apart by type instead of taking fields from the wrong positions.
  EXPECT_FALSE(Host1::ReadEndingResult(ended, 4, awaited)) << "not AwaitEnding's result";
  g_variant_unref(ended);
  GVariant* result = g_variant_ref_sink(Host1::EndingResult("clicked", {{"action", "yes"}}));
  // The id 4 comes from the caller, who knows which notification was awaited; the result itself
  // holds only the ending and its details.
  ASSERT_TRUE(Host1::ReadEndingResult(result, 4, awaited));
  EXPECT_EQ(awaited.id, 4u);
  EXPECT_EQ(awaited.ending, "clicked");
  EXPECT_EQ(awaited.details, (std::map<std::string, std::string>{{"action", "yes"}}));
  g_variant_unref(result);
}

TEST(Host1, ErrorNamesReadBack) {
  for (Host1::Error error : {Host1::Error::TooLarge, Host1::Error::Busy, Host1::Error::Failed,
                             Host1::Error::Stopping, Host1::Error::UnknownNotification}) {
    std::string const name = Host1::ErrorName(error);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(name.rfind("org.ondrel.Host1.Error.", 0), 0u) << name;
    EXPECT_EQ(Host1::FindError(name), error) << name;
  }
  EXPECT_EQ(Host1::ErrorName(Host1::Error::NoNotificationService),
            "org.ondrel.Host1.Error.NoNotificationService");
  // The right prefix with an unknown last part gives no value, so a caller has to handle names
  // that are not in the enum.
  EXPECT_FALSE(Host1::FindError("org.ondrel.Host1.Error.Nonsense").has_value());
}

// The Notify options table of docs/dbus-interface.md: rows "| `key` | `type` | meaning |".
TEST(Host1, NotifyOptionsAreThoseTheInterfacePageDocuments) {
  std::ifstream page(ONDREL_SOURCE_DIR "/docs/dbus-interface.md");
  ASSERT_TRUE(page) << "docs/dbus-interface.md";
  std::stringstream text;
  text << page.rdbuf();
  std::string const all = text.str();
  std::size_t const start = all.find("| key | type |");
  ASSERT_NE(start, std::string::npos);
  // The table runs to the first blank line. If none follows, find gives npos, and the length is
  // still larger than what remains, so substr takes the rest of the page.
  std::string const table = all.substr(start, all.find("\n\n", start) - start);
  // A row needs backquoted key and type cells, so the heading and the separator line do not match.
  // A match stops at the bar after the type, which leaves the next row's line break for the next
  // match.
  std::regex const row(R"(\n\| `([a-z-]+)` \| `([^`]+)` \|)");
  std::vector<std::pair<std::string, std::string>> documented;
  for (std::sregex_iterator it(table.begin(), table.end(), row), end; it != end; ++it)
    documented.emplace_back((*it)[1], (*it)[2]);
  // Compares whole sequences: the page must list the options in the table's order, with the same
  // types and no extra or repeated rows.
  EXPECT_EQ(documented, NotifyOptions::Table());
}

// What the session service takes from any caller: the options' own checks, the same as the
// command line's, as InvalidOptions; no icon is the empty text, both ways.
TEST(Host1, NotifyOptionsRefuseWhatWouldMisleadTheDesktop) {
  std::string const image = std::string(ONDREL_TEST_DATA_DIR) + "/presentation/icon-2x3.png";
  struct Case {
    std::string options;  // GVariant text of the a{sv}
    char const* refusal;  // null: taken
  } const cases[] = {
      {"{'icon': <''>}", nullptr},
      {"{'icon': <'file://" + image + "'>}", nullptr},
      {"{'hints': <{'urgency': <byte 2>, 'image-path': <'" + image + "'>}>}", nullptr},
      {"{'hints': <{'urgency': <byte 3>}>}", "option \"hints\": hint urgency must be a byte"},
      {"{'hints': <{'urgency': <5>}>}", "hint urgency must be a byte"},
      {"{'hints': <{'image-path': <'/dev/zero'>}>}", "\"/dev/zero\" is not a regular file"},
      {"{'hints': <{'image-path': <'file:///proc/self/environ'>}>}", "has no size"},
      {"{'icon': <'/dev/zero'>}", "option \"icon\": \"/dev/zero\" is not a regular file"},
      {"{'icon': <'/nonexistent/x.png'>}", "No such file or directory"},
  };
  for (Case const& c : cases) {
    // The text is parsed as a GVariant format, and GLib aborts on text it cannot parse, so a
    // typing mistake in a case ends the whole program instead of failing one expectation.
    GVariant* options = g_variant_ref_sink(g_variant_new_parsed(c.options.c_str()));
    NotificationRequest request;
    std::vector<std::string> languages;
    Result const parsed = NotifyOptions::Parse(options, request, languages);
    g_variant_unref(options);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(parsed.ok()) << c.options << ": " << parsed.error();
    } else {
      EXPECT_FALSE(parsed.ok()) << c.options;
      // A case may give just the telling part of the message, because only its presence is
      // checked.
      EXPECT_NE(parsed.error().find(c.refusal), std::string::npos) << parsed.error();
    }
  }
  // The round trip for an icon deliberately set to nothing: Build has to send the empty text, and
  // Parse has to turn it back into noIcon. Were the option dropped on the way, the notification
  // would fall back to "dialog-information", as the last expectation shows for a request that
  // never set an icon.
  NotificationRequest none;
  ASSERT_TRUE(none.setIcon("").ok());
  GVariant* built = g_variant_ref_sink(NotifyOptions::Build(none, {}));
  NotificationRequest back;
  std::vector<std::string> languages;
  ASSERT_TRUE(NotifyOptions::Parse(built, back, languages).ok());
  g_variant_unref(built);
  EXPECT_TRUE(back.noIcon);
  EXPECT_EQ(back.desktop("/applet", false).appIcon, "");
  EXPECT_EQ(NotificationRequest().desktop("/applet", false).appIcon, "dialog-information")
      << "without the option, as before: the info icon";
}

}  // namespace
}  // namespace ondrel::host
