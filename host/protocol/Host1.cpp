/*
 * Turns the bus interface's calls, replies, signals and errors into GVariants and names, and back.
 * Constant tables indexed by the enums give names and signatures; lookups by name scan the same
 * tables and turn the row number back into the enum value. The builders pack C++ values into
 * tuples, and the readers check a tuple's type before unpacking it, because g_variant_get() needs
 * a format that fits the value. The readers copy strings out, so their results do not depend on
 * the GVariant living on.
 */
#include "host/protocol/Host1.h"

#include "host/protocol/Host1Introspection.h"

namespace ondrel::host {
namespace {

// clang-format off
constexpr Host1::Member kMethods[] = {
    {"ProcessMessage",    "(s)",         "(s)"},
    {"Notify",            "(ssa{sv})",   "(u)"},
    {"CloseNotification", "(u)",         "()"},
    {"AwaitEnding",       "(u)",         "(sa{ss})"},
};
// Rows stand in the order of the Signal enumerators, which Of() uses as the index; kMethods and
// kErrors follow Method and Error in the same way. A new enumerator needs its row at the same
// position.
constexpr Host1::Member kSignals[] = {
    {"Message",           "(s)",         ""},
    {"NotificationEnded", "(usa{ss})",   ""},
};
constexpr char const* kErrors[] = {
    "TooLarge", "InvalidDocument", "InvalidOptions", "Refused", "Busy",
    "NoNotificationService", "UnknownNotification", "Failed", "Stopping",
};
// clang-format on

bool Is(GVariant* value, char const* type) {
  // A null value counts as a wrong type, so the readers return false for it.
  return value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE(type));
}

// The result is floating; the "@a{ss}" in the callers' formats takes it over, so they have nothing
// to release.
GVariant* DetailsValue(std::map<std::string, std::string> const& details) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  for (auto const& [key, value] : details)
    g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
  return g_variant_builder_end(&builder);
}

// Takes ownership of iter, which g_variant_get() allocated, and frees it. The "&s" strings point
// into the variant and are copied into the map; when a key comes twice, the later text wins.
void ReadDetails(GVariantIter* iter, std::map<std::string, std::string>& details) {
  char const* key = nullptr;
  char const* text = nullptr;
  while (g_variant_iter_next(iter, "{&s&s}", &key, &text))
    details[key] = text;
  g_variant_iter_free(iter);
}

}  // namespace

Host1::Member const& Host1::Of(Method method) {
  return kMethods[static_cast<int>(method)];
}

Host1::Member const& Host1::Of(Signal signal) {
  return kSignals[static_cast<int>(signal)];
}

std::optional<Host1::Method> Host1::FindMethod(std::string_view name) {
  // Names match exactly, case included. An unknown name gives nullopt, so the result can go
  // straight to Of() once it is known to hold a value.
  for (std::size_t i = 0; i < std::size(kMethods); ++i) {
    if (name == kMethods[i].name)
      return static_cast<Method>(i);
  }
  return std::nullopt;
}

std::string Host1::ErrorName(Error error) {
  // For Error::Busy this gives "org.ondrel.Host1.Error.Busy".
  return std::string(kInterface) + ".Error." + kErrors[static_cast<int>(error)];
}

std::optional<Host1::Error> Host1::FindError(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kErrors); ++i) {
    // Compares the full name with its prefix, so a bare "Busy" is not found.
    if (name == ErrorName(static_cast<Error>(i)))
      return static_cast<Error>(i);
  }
  return std::nullopt;
}

char const* Host1::Introspection() {
  return kHost1Introspection;
}

GVariant* Host1::ProcessMessageArguments(std::string const& document) {
  return g_variant_new("(s)", document.c_str());
}

GVariant* Host1::NotifyArguments(std::string const& title, std::string const& message,
                                 GVariant* options) {
  // The "@" puts options in as it is: it must be a non-null a{sv}, and a floating reference is
  // consumed.
  return g_variant_new("(ss@a{sv})", title.c_str(), message.c_str(), options);
}

GVariant* Host1::CloseNotificationArguments(std::uint32_t id) {
  return g_variant_new("(u)", id);
}

GVariant* Host1::AwaitEndingArguments(std::uint32_t id) {
  return g_variant_new("(u)", id);
}

GVariant* Host1::DocumentResult(std::string const& document) {
  return g_variant_new("(s)", document.c_str());
}

GVariant* Host1::IdResult(std::uint32_t id) {
  return g_variant_new("(u)", id);
}

GVariant* Host1::MessageSignal(std::string const& document) {
  return g_variant_new("(s)", document.c_str());
}

GVariant* Host1::NotificationEndedSignal(std::uint32_t id, std::string const& ending,
                                         std::map<std::string, std::string> const& details) {
  return g_variant_new("(us@a{ss})", id, ending.c_str(), DetailsValue(details));
}

GVariant* Host1::EndingResult(std::string const& ending,
                              std::map<std::string, std::string> const& details) {
  return g_variant_new("(s@a{ss})", ending.c_str(), DetailsValue(details));
}

bool Host1::ReadDocument(GVariant* value, std::string& document) {
  // ProcessMessage's argument, its result and the Message signal share the type (s), so this reads
  // them all.
  if (!Is(value, "(s)"))
    return false;
  char const* text = nullptr;
  g_variant_get(value, "(&s)", &text);
  document = text;
  return true;
}

bool Host1::ReadNotify(GVariant* value, std::string& title, std::string& message,
                       GVariant** options) {
  if (!Is(value, Of(Method::Notify).in))
    return false;
  char const* t = nullptr;
  char const* m = nullptr;
  // The "@" gives the caller a reference of its own to the options, while t and m only point into
  // value. On a false return nothing has been written, so there is nothing to release.
  g_variant_get(value, "(&s&s@a{sv})", &t, &m, options);
  title = t;
  message = m;
  return true;
}

bool Host1::ReadId(GVariant* value, std::uint32_t& id) {
  // Serves the arguments of CloseNotification and AwaitEnding as well as Notify's result, which
  // have the same type.
  if (!Is(value, "(u)"))
    return false;
  g_variant_get(value, "(u)", &id);
  return true;
}

bool Host1::ReadNotificationEnded(GVariant* value, Ended& out) {
  // For a signal, the table's in type describes what it carries; its out is empty.
  if (!Is(value, Of(Signal::NotificationEnded).in))
    return false;
  char const* ending = nullptr;
  GVariantIter* iter = nullptr;
  g_variant_get(value, "(u&sa{ss})", &out.id, &ending, &iter);
  out.ending = ending;
  ReadDetails(iter, out.details);
  return true;
}

bool Host1::ReadEndingResult(GVariant* value, std::uint32_t id, Ended& out) {
  if (!Is(value, Of(Method::AwaitEnding).out))
    return false;
  char const* ending = nullptr;
  GVariantIter* iter = nullptr;
  g_variant_get(value, "(&sa{ss})", &ending, &iter);
  // AwaitEnding's reply carries no id, so the caller's is filled in to give the same Ended as the
  // signal does.
  out.id = id;
  out.ending = ending;
  ReadDetails(iter, out.details);
  return true;
}

}  // namespace ondrel::host
