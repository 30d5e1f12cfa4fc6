// DesktopNotification — everything the container puts into one org.freedesktop.Notifications
// "Notify" call: a per-notification description, so that one container can show many
// notifications for different requesters side by side (Container::show), each with outcome
// callbacks of its own.
//
// How the fields become Notify's arguments:
//   app_name       appName
//   replaces_id    replacesId (0: a new notification)
//   app_icon       appIcon: a freedesktop icon name, an absolute file path or a file:// URI
//   summary        title (with summaryOnly, see Container::forward)
//   body           body; with markup false it is escaped when the service announces
//                  "body-markup"; with markup true it goes as it is when the service announces
//                  "body-markup" and is well-formed markup of the allowed tags (BodyMarkup),
//                  otherwise it goes as plain text (the markup's text, or escaped when invalid)
//   actions        "default" with defaultLabel first when defaultAction, then every action's
//                  name and label in order
//   hints          hints in order, then the typed fields, which replace a hint of the same name:
//                  "urgency" (y) from urgency, "category" (s), "transient" (b, only when set),
//                  "image-path" (s) from imagePath
//   expire_timeout expireTimeoutMs (-1: the service decides, 0: never expires)
// Every string goes out as VisibleText (host/model/VisibleText.h) makes it.
// A plain value without GLib's headers, so the command line and a bus service can both fill
// it; a hint of another D-Bus type that came over the bus is held as that value itself (Value).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct _GVariant;  // GLib's GVariant

namespace ondrel::host {

struct DesktopNotification {
  enum class Urgency : std::uint8_t { Low = 0, Normal = 1, Critical = 2 };

  // A value in GVariant text format (g_variant_parse), for hints of any other D-Bus type
  // written as text (the command line's "variant:" hints).
  struct Serialized {
    std::string text;
    bool operator==(Serialized const&) const = default;
  };
  // A value of any other D-Bus type as the bus delivered it: shared, never changed, never
  // turned into text (Hints makes and reads it). Equal when the values are (g_variant_equal).
  struct Value {
    std::shared_ptr<_GVariant> variant;
    bool operator==(Value const& other) const;
  };
  // One hint. The alternatives are the D-Bus types b, y, i, d, s and any other type, as text or
  // as the value itself.
  struct Hint {
    std::string name;
    std::variant<bool, std::uint8_t, std::int32_t, double, std::string, Serialized, Value> value;
    bool operator==(Hint const&) const = default;
  };
  // One button: `name` is what ActionInvoked reports, `label` what the user reads.
  struct Action {
    std::string name;
    std::string label;
    bool operator==(Action const&) const = default;
  };

  std::string title;
  std::string body;
  // The requester gave a title and no body: a forward of it shows the title as the summary and
  // no body, whatever text the extension's forward puts in the body in its place.
  bool summaryOnly = false;
  std::string appName = "Ondrel";
  std::string appIcon;
  std::string imagePath;
  std::optional<Urgency> urgency;
  std::string category;
  std::vector<Hint> hints;
  // The click on the notification itself. Offer it only when something receives the click.
  bool defaultAction = false;
  std::string defaultLabel = "Open";
  std::vector<Action> actions;
  std::int32_t expireTimeoutMs = -1;
  std::uint32_t replacesId = 0;
  bool transient = false;
  bool markup = false;

  // Every string as VisibleText makes it (host/model/VisibleText.h).
  void makeVisible();
  // The actions' names and labels and the hints' names and texts as VisibleText makes them.
  static void MakeVisible(std::vector<Action>& actions, std::vector<Hint>& hints);
};

}  // namespace ondrel::host
