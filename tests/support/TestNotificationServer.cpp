// A desktop notification server for tests: owns org.freedesktop.Notifications on the bus given
// by --address (default: $DBUS_STARTER_ADDRESS, the bus that started it) and writes one line per
// call it receives to --log, so tests can compare the exact arguments. GetCapabilities answers
// the comma-separated --capabilities (default "actions,body"); with --delay-ms N it answers
// each Notify N milliseconds after it logged it (a slow daemon). With --portal it is the
// notification portal instead: it owns org.freedesktop.portal.Desktop and serves
// org.freedesktop.portal.Notification at /org/freedesktop/portal/desktop.
// A test drives it through org.ondrel.TestNotificationServer on
// /org/ondrel/TestNotificationServer:
//   InvokeAction(u id, s action_key) — sends ActionInvoked to the connection that created that
//       notification, as a real server does;
//   Forge(s signal, u id, s action_key, b unicast) — sends "ActionInvoked" (id, action_key) or
//       "NotificationClosed" (id, reason 2) from a second connection of its own that does not
//       own the name: straight to the notification's creator when `unicast`, else broadcast.
//       It returns once the bus has routed the signal;
//   ReleaseName() — gives the name up and stays on the bus (a former owner);
//   CloseWithReason(u id, u reason) — sends NotificationClosed to the notification's creator;
//   InvokePortalAction(s id, s action) — sends the portal's ActionInvoked (id, action, []) to
//       the connection that added that notification;
//   ForgePortal(s id, s action, b unicast) — the same from the second connection, as Forge.
// A Notify with a replaces_id it knows keeps that id.
//
// Log lines (fields separated by a tab, texts with \t, \n and \\ escaped):
//   Notify <id> <app_name> <replaces_id> <app_icon> <summary> <body> <actions, comma-joined>
//          <hints: sorted "key=value" comma-joined, the value in GVariant text with its type
//          where the text alone does not say it ("byte 0x02"); image-data as
//          WxH/rowstride/alpha/bits/channels/length>
//          <expire_timeout>
//   Close <id>
//   AddNotification <id> <options: sorted "key=value" comma-joined, the value in GVariant text;
//          an icon's bytes as "<N bytes>">
//   RemoveNotification <id>
// Prints "ready <its unique name>" on stdout once it owns the name.
#include <gio/gio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

char const kIntrospection[] = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="org.freedesktop.portal.Notification">
    <method name="AddNotification">
      <arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
    </method>
    <method name="RemoveNotification"><arg type="s" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="s"/><arg type="s"/><arg type="av"/></signal>
  </interface>
  <interface name="org.ondrel.TestNotificationServer">
    <method name="InvokeAction"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
    <method name="Forge">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="b" direction="in"/>
    </method>
    <method name="ReleaseName"/>
    <method name="CloseWithReason">
      <arg type="u" direction="in"/><arg type="u" direction="in"/>
    </method>
    <method name="InvokePortalAction">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="ForgePortal">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="b" direction="in"/>
    </method>
  </interface>
</node>)";

FILE* gLog = nullptr;
guint32 gNextId = 1;
std::map<guint32, std::string> gCreators;            // id -> unique name of the creating connection
std::map<std::string, std::string> gPortalCreators;  // portal id -> the same
char const* gName = "org.freedesktop.Notifications";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kPortalInterface[] = "org.freedesktop.portal.Notification";
std::vector<std::string> gCapabilities{"actions", "body"};
guint gDelayMs = 0;
GDBusConnection* gBystander = nullptr;  // on the same bus, never owning the name

GDBusConnection* Connect(char const* address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "cannot connect: %s\n", error->message);
    g_clear_error(&error);
  }
  return connection;
}

GVariant* CallBus(GDBusConnection* connection, char const* method, GVariant* parameters,
                  GVariantType const* reply) {
  return g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, parameters, reply,
                                     G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
}

// The bus handles one connection's messages in order, so once its answer to a call the bystander
// makes after a signal is back, the signal has been routed.
void WaitUntilRouted() {
  if (GVariant* reply = CallBus(gBystander, "GetId", nullptr, G_VARIANT_TYPE("(s)"))) {
    g_variant_unref(reply);
  }
}

// A signal of the notification interface from the bystander.
void Forge(char const* signal, guint32 id, char const* action, bool unicast) {
  auto const creator = gCreators.find(id);
  char const* destination =
      unicast && creator != gCreators.end() ? creator->second.c_str() : nullptr;
  GVariant* parameters = std::strcmp(signal, "ActionInvoked") == 0
                             ? g_variant_new("(us)", id, action)
                             : g_variant_new("(uu)", id, 2u);
  g_dbus_connection_emit_signal(gBystander, destination, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", signal, parameters, nullptr);
  WaitUntilRouted();
}

void ForgePortal(char const* id, char const* action, bool unicast) {
  auto const creator = gPortalCreators.find(id);
  char const* destination =
      unicast && creator != gPortalCreators.end() ? creator->second.c_str() : nullptr;
  g_dbus_connection_emit_signal(
      gBystander, destination, kPortalPath, kPortalInterface, "ActionInvoked",
      g_variant_new("(ss@av)", id, action, g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)),
      nullptr);
  WaitUntilRouted();
}

std::string Escape(char const* text) {
  std::string out;
  for (char const* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

// The entries of an a{sv} as "key=value", sorted and comma-joined (escaped): each value as
// `text` gives it for its key, or in GVariant text (with its type where the text alone does not
// say it when `typed`).
std::string SortedEntries(GVariant* dictionary, bool typed,
                          std::string (*text)(char const* key, GVariant* value)) {
  std::vector<std::string> entries;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary);
  char const* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    std::string shown = text(key, value);
    if (shown.empty()) {
      gchar* printed = g_variant_print(value, typed);
      shown = printed;
      g_free(printed);
    }
    entries.push_back(std::string(key) + "=" + shown);
    g_variant_unref(value);
  }
  std::sort(entries.begin(), entries.end());
  std::string joined;
  for (std::string const& entry : entries) {
    joined += (joined.empty() ? "" : ",") + entry;
  }
  return Escape(joined.c_str());
}

// A notification's hints; image-data by its shape.
std::string Hints(GVariant* hints) {
  return SortedEntries(hints, true, [](char const* key, GVariant* value) -> std::string {
    if (std::strcmp(key, "image-data") != 0 ||
        !g_variant_is_of_type(value, G_VARIANT_TYPE("(iiibiiay)"))) {
      return "";
    }
    gint32 w = 0, h = 0, stride = 0, bits = 0, channels = 0;
    gboolean alpha = FALSE;
    GVariant* data = nullptr;
    g_variant_get(value, "(iiibii@ay)", &w, &h, &stride, &alpha, &bits, &channels, &data);
    gsize const length = g_variant_get_size(data);
    g_variant_unref(data);
    return std::to_string(w) + "x" + std::to_string(h) + "/" + std::to_string(stride) + "/" +
           (alpha ? "alpha" : "opaque") + "/" + std::to_string(bits) + "/" +
           std::to_string(channels) + "/" + std::to_string(length);
  });
}

// The portal's options; an icon's bytes by their number.
std::string PortalOptions(GVariant* options) {
  return SortedEntries(options, false, [](char const* key, GVariant* value) -> std::string {
    if (std::strcmp(key, "icon") != 0 || !g_variant_is_of_type(value, G_VARIANT_TYPE("(sv)"))) {
      return "";
    }
    char const* kind = nullptr;
    GVariant* data = nullptr;
    g_variant_get(value, "(&sv)", &kind, &data);
    std::string shown;
    if (std::strcmp(kind, "bytes") == 0 && g_variant_is_of_type(data, G_VARIANT_TYPE("ay"))) {
      shown = "('bytes', <" + std::to_string(g_variant_get_size(data)) + " bytes>)";
    }
    g_variant_unref(data);
    return shown;
  });
}

void WriteLine(std::string const& line) {
  std::fprintf(gLog, "%s\n", line.c_str());
  std::fflush(gLog);
}

// Sends a signal about notification id to the connection that created it; false for an id that
// is not open.
bool ToCreator(GDBusConnection* connection, guint32 id, char const* signal, GVariant* args) {
  auto const creator = gCreators.find(id);
  if (creator == gCreators.end()) {
    g_variant_unref(g_variant_ref_sink(args));
    return false;
  }
  g_dbus_connection_emit_signal(connection, creator->second.c_str(),
                                "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                signal, args, nullptr);
  return true;
}

void Closed(GDBusConnection* connection, guint32 id, guint32 reason) {
  if (ToCreator(connection, id, "NotificationClosed", g_variant_new("(uu)", id, reason)))
    gCreators.erase(id);
}

void OnMethodCall(GDBusConnection* connection, char const* sender, char const*,
                  char const* interface, char const* method, GVariant* parameters,
                  GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(interface, kPortalInterface) == 0 &&
      std::strcmp(method, "AddNotification") == 0) {
    char const* id = nullptr;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&s@a{sv})", &id, &options);
    gPortalCreators[id] = sender;
    WriteLine("AddNotification\t" + Escape(id) + "\t" + PortalOptions(options));
    g_variant_unref(options);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, kPortalInterface) == 0 &&
             std::strcmp(method, "RemoveNotification") == 0) {
    char const* id = nullptr;
    g_variant_get(parameters, "(&s)", &id);
    WriteLine("RemoveNotification\t" + Escape(id));
    gPortalCreators.erase(id);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "Notify") == 0) {
    char const *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 expire = 0;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &expire);
    std::string actionText;
    gsize count = 0;
    char const** list = g_variant_get_strv(actions, &count);
    for (gsize i = 0; i < count; ++i) {
      actionText += (i == 0 ? "" : ",") + Escape(list[i]);
    }
    g_free(list);
    guint32 const id = replaces != 0 && gCreators.count(replaces) != 0 ? replaces : gNextId++;
    gCreators[id] = sender;
    WriteLine("Notify\t" + std::to_string(id) + "\t" + Escape(app) + "\t" +
              std::to_string(replaces) + "\t" + Escape(icon) + "\t" + Escape(summary) + "\t" +
              Escape(body) + "\t" + actionText + "\t" + Hints(hints) + "\t" +
              std::to_string(expire));
    g_variant_unref(actions);
    g_variant_unref(hints);
    if (gDelayMs == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
      struct Late {
        GDBusMethodInvocation* invocation;
        guint32 id;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, gDelayMs,
          [](gpointer data) -> gboolean {
            auto* late = static_cast<Late*>(data);
            g_dbus_method_invocation_return_value(late->invocation, g_variant_new("(u)", late->id));
            return G_SOURCE_REMOVE;
          },
          new Late{invocation, id}, [](gpointer data) { delete static_cast<Late*>(data); });
    }
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    guint32 id = 0;
    g_variant_get(parameters, "(u)", &id);
    WriteLine("Close\t" + std::to_string(id));
    Closed(connection, id, 3u);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(method, "GetCapabilities") == 0) {
    GVariantBuilder caps;
    g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
    for (std::string const& capability : gCapabilities) {
      g_variant_builder_add(&caps, "s", capability.c_str());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "test-server", "ondrel", "1.0", "1.2"));
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "InvokeAction") == 0) {
    guint32 id = 0;
    char const* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    ToCreator(connection, id, "ActionInvoked", g_variant_new("(us)", id, action));
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "CloseWithReason") == 0) {
    guint32 id = 0;
    guint32 reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    Closed(connection, id, reason);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "Forge") == 0) {
    char const* signal = nullptr;
    guint32 id = 0;
    char const* action = nullptr;
    gboolean unicast = FALSE;
    g_variant_get(parameters, "(&su&sb)", &signal, &id, &action, &unicast);
    Forge(signal, id, action, unicast != FALSE);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "InvokePortalAction") == 0) {
    char const* id = nullptr;
    char const* action = nullptr;
    g_variant_get(parameters, "(&s&s)", &id, &action);
    auto const creator = gPortalCreators.find(id);
    if (creator != gPortalCreators.end()) {
      g_dbus_connection_emit_signal(
          connection, creator->second.c_str(), kPortalPath, kPortalInterface, "ActionInvoked",
          g_variant_new("(ss@av)", id, action,
                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)),
          nullptr);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "ForgePortal") == 0) {
    char const* id = nullptr;
    char const* action = nullptr;
    gboolean unicast = FALSE;
    g_variant_get(parameters, "(&s&sb)", &id, &action, &unicast);
    ForgePortal(id, action, unicast != FALSE);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (std::strcmp(interface, "org.ondrel.TestNotificationServer") == 0 &&
             std::strcmp(method, "ReleaseName") == 0) {
    if (GVariant* reply = CallBus(connection, "ReleaseName", g_variant_new("(s)", gName),
                                  G_VARIANT_TYPE("(u)"))) {
      g_variant_unref(reply);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

}  // namespace

int main(int argc, char** argv) {
  char const* address = g_getenv("DBUS_STARTER_ADDRESS");
  char const* logPath = nullptr;
  bool portal = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--portal") == 0) {
      portal = true;
      gName = "org.freedesktop.portal.Desktop";
      continue;
    }
    if (i + 1 == argc) {
      break;
    }
    if (std::strcmp(argv[i], "--address") == 0) {
      address = argv[i + 1];
    } else if (std::strcmp(argv[i], "--log") == 0) {
      logPath = argv[i + 1];
    } else if (std::strcmp(argv[i], "--delay-ms") == 0) {
      gDelayMs = static_cast<guint>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (std::strcmp(argv[i], "--capabilities") == 0) {
      gchar** list = g_strsplit(argv[i + 1], ",", -1);
      gCapabilities.assign(list, list + g_strv_length(list));
      g_strfreev(list);
    }
    ++i;
  }
  if (address == nullptr || logPath == nullptr) {
    std::fprintf(stderr,
                 "usage: %s [--address ADDRESS] --log FILE [--capabilities A,B,...] "
                 "[--delay-ms N] [--portal]\n",
                 argv[0]);
    return 2;
  }
  gLog = std::fopen(logPath, "a");
  if (gLog == nullptr) {
    return 2;
  }
  GDBusConnection* connection = Connect(address);
  gBystander = Connect(address);
  if (connection == nullptr || gBystander == nullptr) {
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  GDBusInterfaceVTable const vtable = {OnMethodCall, nullptr, nullptr, {}};
  if (portal) {
    g_dbus_connection_register_object(connection, kPortalPath, node->interfaces[1], &vtable,
                                      nullptr, nullptr, nullptr);
  } else {
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                      node->interfaces[0], &vtable, nullptr, nullptr, nullptr);
  }
  g_dbus_connection_register_object(connection, "/org/ondrel/TestNotificationServer",
                                    node->interfaces[2], &vtable, nullptr, nullptr, nullptr);
  GVariant* reply =
      CallBus(connection, "RequestName", g_variant_new("(su)", gName, 4u /* do not queue */),
              G_VARIANT_TYPE("(u)"));
  guint32 result = 0;
  if (reply != nullptr) {
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
  }
  if (result != 1) {
    std::fprintf(stderr, "cannot own the name\n");
    return 1;
  }
  std::printf("ready %s\n", g_dbus_connection_get_unique_name(connection));
  std::fflush(stdout);
  // Ends with the bus: the connection closing ends the process (exit-on-close).
  g_dbus_connection_set_exit_on_close(connection, TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
