// The connection is the process's shared session-bus connection; subscriptions are made with
// context() pushed as the thread-default context, so GDBus dispatches the signals there.
#include "host/Container.h"

#include <algorithm>

#include "host/XmlDocument.h"

namespace ondrel::host {
namespace {

// Serves as both the bus name and the interface name in the calls and subscriptions below.
char const kService[] = "org.freedesktop.Notifications";
char const kPath[] = "/org/freedesktop/Notifications";
// Five seconds at most for each blocking call, during which the calling thread stands still.
constexpr int kCallTimeoutMs = 5000;

// Asks the bus daemon itself. Null stands for any failure, whose reason is dropped; otherwise the
// caller must unref the reply.
GVariant* CallBus(GDBusConnection* connection, char const* method, GVariant* args,
                  GVariantType const* reply) {
  return g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
      args, reply, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, nullptr);
}

// As CallBus(), but to the notification service, and with the reason when error is not null. The
// no-auto-start flag makes a service that has gone away a failure instead of launching it.
GVariant* CallService(GDBusConnection* connection, char const* method, GVariant* args,
                      GVariantType const* reply, GError** error) {
  return g_dbus_connection_call_sync(connection, kService, kPath, kService, method, args, reply,
                                     G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr,
                                     error);
}

}  // namespace

Container::Container(FILE* terminal, bool forceTerminal)
    : mTerminal(terminal), mForceTerminal(forceTerminal), mContext(g_main_context_new()) {}

Container::~Container() {
  if (mConnection != nullptr) {
    // Unsubscribing needs the connection, so it comes before our reference is given up.
    for (guint id : mSubscriptions)
      g_dbus_connection_signal_unsubscribe(mConnection, id);
    g_object_unref(mConnection);
  }
  // Let GDBus drop its references to our context before it goes.
  while (g_main_context_iteration(mContext, FALSE)) {
  }
  g_main_context_unref(mContext);
}

// A null mConnection is what makes show() print, click() work and OnSignal() ignore signals.
// Nothing but start() sets it again.
void Container::fallBack(std::string reason) {
  mFallbackReason = std::move(reason);
  if (mConnection != nullptr) {
    g_object_unref(mConnection);
    mConnection = nullptr;
  }
}

void Container::start() {
  if (mForceTerminal) {
    fallBack("terminal requested");
    return;
  }
  GError* error = nullptr;
  mConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (mConnection == nullptr) {
    fallBack(std::string("no session bus: ") + (error != nullptr ? error->message : "unknown"));
    g_clear_error(&error);
    return;
  }
  // GLib ends the process by default when a shared bus connection closes; the host is to outlive
  // its bus.
  g_dbus_connection_set_exit_on_close(mConnection, FALSE);
  GVariant* owner =
      CallBus(mConnection, "GetNameOwner", g_variant_new("(s)", kService), G_VARIANT_TYPE("(s)"));
  if (owner == nullptr) {
    fallBack(std::string("no notification service on the session bus"));
    return;
  }
  char const* unique = nullptr;
  // "&s" only borrows the string from owner, so it is copied to mOwner before the unref. It is the
  // owner's unique name, of the form ":1.42", which the subscriptions filter on.
  g_variant_get(owner, "(&s)", &unique);
  mOwner = unique;
  g_variant_unref(owner);

  g_main_context_push_thread_default(mContext);
  for (char const* signal : {"ActionInvoked", "NotificationClosed"}) {
    mSubscriptions.push_back(g_dbus_connection_signal_subscribe(
        mConnection, mOwner.c_str(), kService, signal, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &Container::OnSignal, this, nullptr));
  }
  g_main_context_pop_thread_default(mContext);

  GVariant* caps =
      CallService(mConnection, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), nullptr);
  // A failed call is no reason to fall back; mBodyMarkup stays false and bodies go out unescaped.
  if (caps != nullptr) {
    GVariantIter* iter = nullptr;
    char const* cap = nullptr;
    g_variant_get(caps, "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &cap)) {
      if (g_strcmp0(cap, "body-markup") == 0)
        mBodyMarkup = true;
    }
    g_variant_iter_free(iter);
    g_variant_unref(caps);
  }
}

bool Container::forward(std::string const& payload) {
  XmlDocument doc;
  // The parse must succeed before the root is looked at. Another root than "data" is refused, and
  // show() refuses two empty texts.
  if (!doc.parse(payload) ||
      xmlStrcmp(doc.root()->name, reinterpret_cast<xmlChar const*>("data")) != 0) {
    return false;
  }
  return show(doc.textOr("/data/title"), doc.textOr("/data/message"));
}

bool Container::show(std::string const& title, std::string const& message) {
  if (title.empty() && message.empty())
    return false;
  mLastClosed = false;
  if (mConnection == nullptr) {
    std::fprintf(mTerminal, "[notification] %s\n", TerminalSafe(title).c_str());
    if (!message.empty())
      std::fprintf(mTerminal, "  %s\n", TerminalSafe(message).c_str());
    std::fflush(mTerminal);
    ++mShown;
    return true;
  }
  // Closes what was shown before, ignoring failures. The ids are forgotten before their
  // NotificationClosed signals are dispatched, so OnSignal() takes no notice of those and
  // mLastClosed stays false for the new notification.
  for (uint32_t id : mDelivered) {
    GVariant* r =
        CallService(mConnection, "CloseNotification", g_variant_new("(u)", id), nullptr, nullptr);
    if (r != nullptr)
      g_variant_unref(r);
  }
  mDelivered.clear();
  // A service with body markup would read "a < b" as markup, so it gets the text escaped. Both
  // branches allocate, so one g_free() fits either.
  char* body = mBodyMarkup ? g_markup_escape_text(message.c_str(), -1) : g_strdup(message.c_str());
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions go as pairs of name and label. "default" is the name the service reports for a click
  // on the notification itself, and the one OnSignal() waits for.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GError* error = nullptr;
  // The 0 replaces no earlier notification and the -1 leaves the expiry to the service.
  // g_variant_new() consumes both builders and copies the body, which can then be freed.
  GVariant* reply = CallService(
      mConnection, "Notify",
      g_variant_new("(susssasa{sv}i)", "Ondrel", 0u, "", title.c_str(), body, &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), &error);
  g_free(body);
  if (reply == nullptr) {
    std::string reason = std::string("notification service failed: ") +
                         (error != nullptr ? error->message : "unknown");
    g_clear_error(&error);
    fallBack(reason);
    // Recurses once at most: fallBack() has cleared mConnection, so this call takes the terminal
    // branch and the notification is still shown.
    return show(title, message);
  }
  uint32_t id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  mDelivered.push_back(id);
  ++mShown;
  return true;
}

// Stands in for the user's click on the terminal. It does nothing on the desktop or before
// something was shown.
void Container::click() {
  if (mConnection == nullptr && mShown > 0 && mOnClick)
    mOnClick();
}

void Container::OnSignal(GDBusConnection*, char const* sender, char const*, char const*,
                         char const* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<Container*>(data);
  // Drops signals still queued after a fallback and those not sent by the owner found in start().
  if (self->mConnection == nullptr || g_strcmp0(sender, self->mOwner.c_str()) != 0)
    return;
  uint32_t id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    char const* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    // The service reports on other programs' notifications too, so an id that is not ours is
    // skipped.
    if (std::find(self->mDelivered.begin(), self->mDelivered.end(), id) == self->mDelivered.end() ||
        g_strcmp0(action, "default") != 0) {
      return;
    }
    if (self->mOnClick)
      self->mOnClick();
    // The id stays in mDelivered here; the NotificationClosed signal takes it out.
    GVariant* r = CallService(self->mConnection, "CloseNotification", g_variant_new("(u)", id),
                              nullptr, nullptr);
    if (r != nullptr)
      g_variant_unref(r);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = std::find(self->mDelivered.begin(), self->mDelivered.end(), id);
    if (it == self->mDelivered.end())
      return;
    self->mDelivered.erase(it);
    // Set only when the last open notification goes.
    if (self->mDelivered.empty())
      self->mLastClosed = true;
  }
}

std::string Container::TerminalSafe(std::string const& text) {
  // Invalid bytes are replaced first, because stepping by g_utf8_next_char() requires valid UTF-8.
  char* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string out;
  for (char const* p = valid; *p != '\0'; p = g_utf8_next_char(p)) {
    gunichar const c = g_utf8_get_char(p);
    // Covers the C0 controls, DEL and the C1 range up to 0x9f. An escape sequence such as ESC
    // "[31m" loses its ESC and prints as a replacement character and "[31m".
    bool const control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7f && c < 0xa0);
    if (control) {
      out += "\xEF\xBF\xBD";
    } else if (c == '\n') {
      out += "\n  ";
    } else {
      out.append(p, static_cast<size_t>(g_utf8_next_char(p) - p));
    }
  }
  g_free(valid);
  return out;
}

}  // namespace ondrel::host
