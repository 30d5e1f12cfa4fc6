// Host1 — the session service's bus interface, org.ondrel.Host1 at /org/ondrel/Host under the
// name org.ondrel.Host (docs/dbus-interface.md), in one table: each method's and signal's name
// and signature, and the error names. The service dispatches its methods from the table and the
// client calls them through it; the argument and result values below are the only place their
// GVariant formats are written, and the tests hold the table to the installed interface
// description (host/dbus/org.ondrel.Host1.xml), whose text Introspection() gives. Stateless; any
// thread.
#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::host {

class Host1 {
 public:
  static constexpr char kBusName[] = "org.ondrel.Host";
  static constexpr char kObjectPath[] = "/org/ondrel/Host";
  static constexpr char kInterface[] = "org.ondrel.Host1";
  // Bigger requests (their whole argument data) are refused with Error::TooLarge.
  static constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

  enum class Method { ProcessMessage, Notify, CloseNotification, AwaitEnding };
  enum class Signal { Message, NotificationEnded };
  struct Member {
    char const* name;
    char const* in;   // the arguments' tuple type (a signal's arguments)
    char const* out;  // the result's tuple type ("" for a signal)
  };
  static Member const& Of(Method method);
  static Member const& Of(Signal signal);
  static std::optional<Method> FindMethod(std::string_view name);

  enum class Error {
    TooLarge,
    InvalidDocument,
    InvalidOptions,
    Refused,
    Busy,
    NoNotificationService,
    UnknownNotification,
    Failed,
    Stopping,
  };
  // "org.ondrel.Host1.Error.<Name>".
  static std::string ErrorName(Error error);
  static std::optional<Error> FindError(std::string_view name);

  // The installed interface description.
  static char const* Introspection();

  // Arguments and results (floating references, as g_variant_new gives them).
  static GVariant* ProcessMessageArguments(std::string const& document);
  static GVariant* NotifyArguments(std::string const& title, std::string const& message,
                                   GVariant* options);
  static GVariant* CloseNotificationArguments(std::uint32_t id);
  static GVariant* AwaitEndingArguments(std::uint32_t id);
  static GVariant* DocumentResult(std::string const& document);
  static GVariant* IdResult(std::uint32_t id);
  static GVariant* MessageSignal(std::string const& document);
  static GVariant* NotificationEndedSignal(std::uint32_t id, std::string const& ending,
                                           std::map<std::string, std::string> const& details);
  static GVariant* EndingResult(std::string const& ending,
                                std::map<std::string, std::string> const& details);

  // Reading them back; false when `value` is not of the member's type.
  [[nodiscard]] static bool ReadDocument(GVariant* value, std::string& document);
  // `options` gets a new reference, which the caller releases.
  [[nodiscard]] static bool ReadNotify(GVariant* value, std::string& title, std::string& message,
                                       GVariant** options);
  [[nodiscard]] static bool ReadId(GVariant* value, std::uint32_t& id);
  struct Ended {
    std::uint32_t id = 0;
    std::string ending;
    std::map<std::string, std::string> details;
  };
  [[nodiscard]] static bool ReadNotificationEnded(GVariant* value, Ended& out);
  // AwaitEnding's result, for the notification `id` it was asked about.
  [[nodiscard]] static bool ReadEndingResult(GVariant* value, std::uint32_t id, Ended& out);
};

}  // namespace ondrel::host
