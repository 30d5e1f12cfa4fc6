/*
 * Turns what a requester typed or sent into checked fields, and those fields into the description
 * the desktop is given. setIcon() and ParseHint() refuse bad input with a Result as it comes in;
 * both send image files through CheckImageFile(), ParseHint() by way of CheckHint(). desktop()
 * comes last and checks nothing: it copies the fields, picks one icon and lets hints override.
 * Code that fills iconName or hints directly must therefore run the checks itself.
 */
#include "host/model/NotificationRequest.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "host/model/Hints.h"
#include "host/model/VisibleText.h"

namespace ondrel::host {
namespace {

// The suite's application icon, in the extension's resource folder.
char const kApplicationIcon[] = "/resource/ondrel.svg";

// g_filename_to_uri() refuses a path that is not absolute; the result is then an empty string.
std::string FileUri(std::string const& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

// Looks at the scheme alone and ignores its case, so "FILE:/x" counts and "file:x" is left for
// g_filename_from_uri() to judge.
bool IsFileUri(std::string const& value) {
  return g_ascii_strncasecmp(value.c_str(), "file:", 5) == 0;
}

// Valid UTF-8 without control characters: a path the desktop can be handed as it is.
bool PlainText(std::string const& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f)
      return false;
  }
  return true;
}

std::string Quoted(std::string const& text) {
  return "\"" + text + "\"";
}

template <typename Number>
bool ParseNumber(std::string const& text, Number& out) {
  // from_chars() ignores the locale and skips no blanks. Comparing end with the text's end refuses
  // "12x", and a number too large for the type comes back as an error in ec.
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Result NotificationRequest::CheckImageFile(std::string const& value, std::string& shown) {
  std::string path = value;
  if (IsFileUri(value)) {
    gchar* hostname = nullptr;
    gchar* filename = g_filename_from_uri(value.c_str(), &hostname, nullptr);
    bool const local = hostname == nullptr || g_strcmp0(hostname, "localhost") == 0;
    path = filename != nullptr ? filename : "";
    g_free(filename);
    g_free(hostname);
    if (path.empty() || !local)
      return Result::Failure(Quoted(value) + " is no file URI of this machine");
  }
  char resolved[PATH_MAX];
  // Resolves symbolic links and takes a relative path from the process's current directory. A
  // missing file and an empty path fail here, so the stat() below judges a link's target, and
  // value.front() further down has a character to read.
  if (realpath(path.c_str(), resolved) == nullptr)
    return Result::Failure(Quoted(value) + ": " + g_strerror(errno));
  struct stat info {};
  if (stat(resolved, &info) != 0 || !S_ISREG(info.st_mode))
    return Result::Failure(Quoted(value) + " is not a regular file");
  if (info.st_size == 0)
    return Result::Failure(Quoted(value) + " has no size (an empty file, or one of the kernel's)");
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxImageFileBytes) {
    return Result::Failure(Quoted(value) + " is larger than " +
                           std::to_string(kMaxImageFileBytes >> 20) + " MiB");
  }
  if ((IsFileUri(value) || value.front() == '/') && PlainText(value))
    shown = value;
  else if (PlainText(resolved))
    shown = resolved;
  else
    shown = FileUri(resolved);
  return Result::Ok();
}

void NotificationRequest::makeVisible() {
  for (std::string* text : {&title, &message, &onClick, &context, &iconName, &appName, &category})
    *text = VisibleText::Of(*text);
  for (std::string& value : values)
    value = VisibleText::Of(value);
  DesktopNotification::MakeVisible(actions, hints);
}

// Each call starts over, so the last one wins. After a failure no icon name is left and the type
// is "info", because CheckImageFile() writes its out-parameter only on success.
Result NotificationRequest::setIcon(std::string const& value) {
  noIcon = false;
  iconName.clear();
  // These words come before any file of that name: an image file called "info" has to be given as
  // "./info".
  if (value == "info" || value == "warning" || value == "error" || value == "app") {
    icon = value;
    return Result::Ok();
  }
  icon = "info";
  if (value.empty()) {
    noIcon = true;
    return Result::Ok();
  }
  if (value.find('/') == std::string::npos && !IsFileUri(value)) {
    iconName = value;
    return Result::Ok();
  }
  return CheckImageFile(value, iconName);
}

DesktopNotification NotificationRequest::desktop(std::string const& appletDir,
                                                 bool clickable) const {
  DesktopNotification d;
  d.title = title;
  d.body = message;
  // Tells Container::ReadPayload() that the title came without a message, so that it can put a
  // lone title back in its place.
  d.summaryOnly = !title.empty() && message.empty();
  d.appName = appName;
  d.urgency = urgency;
  d.category = category;
  d.hints = hints;
  d.actions = actions;
  d.expireTimeoutMs = expireTimeoutMs;
  d.replacesId = replacesId;
  d.transient = transient;
  d.markup = markup;
  bool namedDefault = false;
  for (auto const& action : actions)
    namedDefault = namedDefault || action.name == "default";
  // A button the requester itself named "default" takes the place of the implied one; otherwise
  // the name would be offered twice.
  d.defaultAction = clickable && !namedDefault;
  if (noIcon) {
    d.appIcon.clear();
  } else if (!iconName.empty()) {
    d.appIcon = iconName;
  } else if (icon == "app") {
    d.appIcon = FileUri(appletDir + kApplicationIcon);
    d.imagePath = d.appIcon;
  } else {
    d.appIcon = icon == "warning" ? "dialog-warning"
                : icon == "error" ? "dialog-error"
                                  : "dialog-information";
  }
  // The hints were copied whole above, so clearing the field leaves the hint as the single source.
  // With icon "app" and an "image-path" hint, imagePath is emptied while appIcon keeps the
  // application icon.
  for (auto const& hint : hints) {
    if (hint.name == "urgency")
      d.urgency.reset();
    else if (hint.name == "category")
      d.category.clear();
    else if (hint.name == "transient")
      d.transient = false;
    else if (hint.name == "image-path")
      d.imagePath.clear();
  }
  return d;
}

bool NotificationRequest::ParseUrgency(std::string const& text, DesktopNotification::Urgency& out) {
  using Urgency = DesktopNotification::Urgency;
  for (auto [name, value] : {std::pair{"low", Urgency::Low}, std::pair{"normal", Urgency::Normal},
                             std::pair{"critical", Urgency::Critical}}) {
    if (g_ascii_strcasecmp(text.c_str(), name) == 0) {
      out = value;
      return true;
    }
  }
  return false;
}

Result NotificationRequest::ParseHint(std::string const& text, DesktopNotification::Hint& out) {
  size_t const first = text.find(':');
  // Only the first two colons separate, so "string:x:a:b" gives the value "a:b"; an empty name, as
  // in "string::v", is refused.
  size_t const second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos || second == first + 1)
    return Result::Failure("--hint must be TYPE:NAME:VALUE, not \"" + text + "\"");
  std::string const type = text.substr(0, first);
  std::string const value = text.substr(second + 1);
  out.name = text.substr(first + 1, second - first - 1);
  bool ok = true;
  if (type == "string") {
    out.value = value;
  } else if (type == "int") {
    std::int32_t n = 0;
    ok = ParseNumber(value, n);
    out.value = n;
  } else if (type == "double") {
    double d = 0;
    ok = ParseNumber(value, d);
    out.value = d;
  } else if (type == "byte") {
    unsigned n = 0;
    // "256" parses but fails the range check, so the cast below cannot pass it off as 0.
    ok = ParseNumber(value, n) && n <= 255;
    out.value = static_cast<std::uint8_t>(n);
  } else if (type == "boolean") {
    bool const yes = g_ascii_strcasecmp(value.c_str(), "true") == 0 || value == "1";
    ok = yes || g_ascii_strcasecmp(value.c_str(), "false") == 0 || value == "0";
    out.value = yes;
  } else if (type == "variant") {
    GVariant* parsed = g_variant_parse(nullptr, value.c_str(), nullptr, nullptr, nullptr);
    ok = parsed != nullptr;
    // The text itself is kept unless FromVariant() finds a basic type. That matters to
    // CheckHint(), which wants a real byte for "urgency" and refuses the serialized form.
    out.value = DesktopNotification::Serialized{value};
    if (parsed != nullptr) {
      DesktopNotification::Hint const typed = Hints::FromVariant(out.name, parsed);
      if (!std::holds_alternative<DesktopNotification::Serialized>(typed.value) &&
          !std::holds_alternative<DesktopNotification::Value>(typed.value)) {
        out.value = typed.value;
      }
      g_variant_unref(parsed);
    }
  } else {
    return Result::Failure(
        "--hint TYPE must be int, double, string, byte, boolean or variant, not \"" + type + "\"");
  }
  // By now out has been written even when the value is bad; a caller must not use it after a
  // failure.
  if (!ok)
    return Result::Failure("--hint " + out.name + ": \"" + value + "\" is no " + type + " value");
  return CheckHint(out);
}

Result NotificationRequest::CheckHint(DesktopNotification::Hint& hint) {
  if (hint.name == "urgency") {
    auto const* level = std::get_if<std::uint8_t>(&hint.value);
    if (level == nullptr || *level > 2) {
      return Result::Failure("hint urgency must be a byte: 0 (low), 1 (normal) or 2 (critical)");
    }
  } else if (hint.name == "image-path") {
    auto* text = std::get_if<std::string>(&hint.value);
    if (text == nullptr)
      return Result::Failure("hint image-path must be a string");
    if (text->find('/') != std::string::npos || IsFileUri(*text)) {
      std::string shown;
      if (Result const checked = CheckImageFile(*text, shown); !checked)
        return Result::Failure("hint image-path: " + checked.error());
      *text = shown;
    }
  }
  return Result::Ok();
}

DesktopNotification::Action NotificationRequest::ParseAction(std::string const& text,
                                                             size_t index) {
  // The first "=" separates, so "a=b=c" is the button a labelled "b=c"; with index 2, "=Open" and
  // "Open" both get the name "2".
  size_t const eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    return {std::to_string(index), eq == 0 ? text.substr(1) : text};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace ondrel::host
