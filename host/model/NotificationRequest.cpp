#include "host/model/NotificationRequest.h"

#include <glib.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <charconv>

namespace ondrel::host {
namespace {

// The suite's application icon, in the extension's resource folder.
char const kApplicationIcon[] = "/resource/ondrel.svg";

std::string FileUri(std::string const& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

template <typename Number>
bool ParseNumber(std::string const& text, Number& out) {
  auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

Result NotificationRequest::setIcon(std::string const& value) {
  if (value == "info" || value == "warning" || value == "error" || value == "app") {
    icon = value;
    iconName.clear();
    return Result::Ok();
  }
  icon = "info";
  if (value.empty())
    return Result::Failure("--icon needs info, warning, error, app, an icon name or a file");
  if (value.find('/') == std::string::npos) {
    iconName = value;
    return Result::Ok();
  }
  char resolved[PATH_MAX];
  struct stat info {};
  if (realpath(value.c_str(), resolved) == nullptr || stat(resolved, &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return Result::Failure("--icon " + value + " is not a file");
  }
  iconName = resolved;
  return Result::Ok();
}

DesktopNotification NotificationRequest::desktop(std::string const& appletDir,
                                                 bool clickable) const {
  DesktopNotification d;
  d.title = title;
  d.body = message;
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
  d.defaultAction = clickable && !namedDefault;
  std::string file;
  if (!iconName.empty() && iconName.front() == '/') {
    file = iconName;
  } else if (!iconName.empty()) {
    d.appIcon = iconName;
  } else if (icon == "app") {
    file = appletDir + kApplicationIcon;
  } else {
    d.appIcon = icon == "warning" ? "dialog-warning"
                : icon == "error" ? "dialog-error"
                                  : "dialog-information";
  }
  if (!file.empty()) {
    d.appIcon = FileUri(file);
    d.imagePath = d.appIcon;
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
    ok = ParseNumber(value, n) && n <= 255;
    out.value = static_cast<std::uint8_t>(n);
  } else if (type == "boolean") {
    bool const yes = g_ascii_strcasecmp(value.c_str(), "true") == 0 || value == "1";
    ok = yes || g_ascii_strcasecmp(value.c_str(), "false") == 0 || value == "0";
    out.value = yes;
  } else if (type == "variant") {
    GVariant* parsed = g_variant_parse(nullptr, value.c_str(), nullptr, nullptr, nullptr);
    ok = parsed != nullptr;
    if (parsed != nullptr)
      g_variant_unref(parsed);
    out.value = DesktopNotification::Serialized{value};
  } else {
    return Result::Failure(
        "--hint TYPE must be int, double, string, byte, boolean or variant, not \"" + type + "\"");
  }
  if (!ok)
    return Result::Failure("--hint " + out.name + ": \"" + value + "\" is no " + type + " value");
  return Result::Ok();
}

DesktopNotification::Action NotificationRequest::ParseAction(std::string const& text,
                                                             size_t index) {
  size_t const eq = text.find('=');
  if (eq == std::string::npos || eq == 0)
    return {std::to_string(index), eq == 0 ? text.substr(1) : text};
  return {text.substr(0, eq), text.substr(eq + 1)};
}

}  // namespace ondrel::host
