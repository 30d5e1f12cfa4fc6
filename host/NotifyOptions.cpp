/*
 * Converts the options dictionary of a notification to and from a NotificationRequest. Parse walks
 * the entries in whatever order they come, checks the type of each value before reading it, and
 * stops at the first error, so the output may then be partly filled. Build goes the other way and
 * leaves out values equal to the defaults. Title and message are not options: the caller must set
 * the message before Parse, because the markup check reads it.
 */
#include "host/NotifyOptions.h"

#include <cstring>

#include "host/BodyMarkup.h"
#include "host/Container.h"

namespace ondrel::host {
namespace {

// Has to pass before a value is read, since the g_variant_get functions require the matching type.
// An int32 given for icon yields: option "icon" must be of type s, not i.
bool Typed(char const* key, GVariant* value, char const* type, std::string& error) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE(type)))
    return true;
  error = std::string("option \"") + key + "\" must be of type " + type + ", not " +
          g_variant_get_type_string(value);
  return false;
}

std::string Text(GVariant* value) {
  return g_variant_get_string(value, nullptr);
}

std::vector<std::string> Texts(GVariant* value) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  char const* text = nullptr;
  // The &s format lends a pointer into the variant; emplace_back copies the text, so the result
  // outlives the variant.
  while (g_variant_iter_next(&iter, "&s", &text))
    out.emplace_back(text);
  return out;
}

// Returns a floating reference, which the dictionary insert that receives it takes over.
GVariant* TextArray(std::vector<std::string> const& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (std::string const& text : texts)
    g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

}  // namespace

bool NotifyOptions::Parse(GVariant* options, NotificationRequest& out,
                          std::vector<std::string>& languages, std::string& error) {
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  char const* key = nullptr;
  GVariant* value = nullptr;
  bool ok = true;
  // Testing ok first matters: after an error no further value is fetched, so none is left without
  // its unref. The key is borrowed from options, while the value is a new reference in each round.
  while (ok && g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    // Stores the outcome in ok as well as returning it, so a branch whose type check fails needs
    // no error path of its own.
    auto is = [&](char const* type) { return ok = Typed(key, value, type, error); };
    if (std::strcmp(key, "icon") == 0) {
      ok = is("s") && out.setIcon(Text(value), error);
    } else if (std::strcmp(key, "urgency") == 0) {
      // emplace runs only once the type has matched. It sets the optional before the text is
      // parsed, so after a bad word the urgency is present although Parse fails.
      if (is("s") && !NotificationRequest::ParseUrgency(Text(value), out.urgency.emplace())) {
        error = "option \"urgency\" must be low, normal or critical";
        ok = false;
      }
    } else if (std::strcmp(key, "expire-timeout") == 0) {
      if (is("i"))
        out.expireTimeoutMs = g_variant_get_int32(value);
    } else if (std::strcmp(key, "app-name") == 0) {
      if (is("s"))
        out.appName = Text(value);
    } else if (std::strcmp(key, "category") == 0) {
      if (is("s"))
        out.category = Text(value);
    } else if (std::strcmp(key, "hints") == 0) {
      if (is("a{sv}")) {
        GVariantIter hints;
        g_variant_iter_init(&hints, value);
        char const* name = nullptr;
        GVariant* hint = nullptr;
        // The v format unpacks the variant wrapper, so ToHint sees the inner type, and it hands
        // out a reference that must be released in each round.
        while (g_variant_iter_next(&hints, "{&sv}", &name, &hint)) {
          out.hints.push_back(Container::ToHint(name, hint));
          g_variant_unref(hint);
        }
      }
    } else if (std::strcmp(key, "transient") == 0) {
      if (is("b"))
        out.transient = g_variant_get_boolean(value) != FALSE;
    } else if (std::strcmp(key, "replaces-id") == 0) {
      if (is("u"))
        out.replacesId = g_variant_get_uint32(value);
    } else if (std::strcmp(key, "actions") == 0) {
      if (is("a(ss)")) {
        GVariantIter actions;
        g_variant_iter_init(&actions, value);
        char const* name = nullptr;
        char const* label = nullptr;
        while (g_variant_iter_next(&actions, "(&s&s)", &name, &label))
          out.actions.push_back({name, label});
      }
    } else if (std::strcmp(key, "markup") == 0) {
      if (is("b"))
        out.markup = g_variant_get_boolean(value) != FALSE;
    } else if (std::strcmp(key, "on-click") == 0) {
      if (is("s"))
        out.onClick = Text(value);
    } else if (std::strcmp(key, "context") == 0) {
      if (is("s"))
        out.context = Text(value);
    } else if (std::strcmp(key, "localize") == 0) {
      if (is("b"))
        out.localize = g_variant_get_boolean(value) != FALSE;
    } else if (std::strcmp(key, "values") == 0) {
      if (is("as"))
        out.values = Texts(value);
    } else if (std::strcmp(key, "languages") == 0) {
      // Replaces the caller's list; without this key the list stays as it was passed in.
      if (is("as"))
        languages = Texts(value);
    } else {
      error = std::string("unknown option \"") + key + "\"";
      ok = false;
    }
    // Reached on success and on error alike, so the branches above must not leave the loop early.
    g_variant_unref(value);
  }
  std::string problem;
  // Done after the loop because the markup key may come at any position among the options.
  if (ok && out.markup && !BodyMarkup::Check(out.message, problem)) {
    error = "markup: " + problem;
    ok = false;
  }
  return ok;
}

GVariant* NotifyOptions::Build(NotificationRequest const& r,
                               std::vector<std::string> const& languages) {
  // A default-made request supplies the values to compare with, so a changed default in the struct
  // is followed here without an edit.
  NotificationRequest const defaults;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  auto text = [&](char const* key, std::string const& value, std::string const& unset) {
    if (value != unset)
      g_variant_dict_insert(&dict, key, "s", value.c_str());
  };
  auto flag = [&](char const* key, bool value) {
    if (value)
      g_variant_dict_insert(&dict, key, "b", TRUE);
  };
  // A set iconName takes precedence over icon. With no iconName and icon at info, the key is left
  // out.
  text("icon", r.iconName.empty() ? r.icon : r.iconName, defaults.icon);
  if (r.urgency) {
    // Indexed by the numeric value of the urgency, so the order here must match the order of the
    // enumerators.
    char const* const names[] = {"low", "normal", "critical"};
    g_variant_dict_insert(&dict, "urgency", "s", names[static_cast<int>(*r.urgency)]);
  }
  if (r.expireTimeoutMs != defaults.expireTimeoutMs)
    g_variant_dict_insert(&dict, "expire-timeout", "i", r.expireTimeoutMs);
  text("app-name", r.appName, defaults.appName);
  text("category", r.category, {});
  if (!r.hints.empty()) {
    GVariantDict hints;
    g_variant_dict_init(&hints, nullptr);
    for (auto const& hint : r.hints) {
      // A hint without a value is dropped, and of two hints with the same name the later one
      // stays. The dictionary keeps its own reference, so the one from HintValue is released.
      if (GVariant* value = Container::HintValue(hint)) {
        g_variant_dict_insert_value(&hints, hint.name.c_str(), value);
        g_variant_unref(value);
      }
    }
    g_variant_dict_insert_value(&dict, "hints", g_variant_dict_end(&hints));
  }
  flag("transient", r.transient);
  if (r.replacesId != 0)
    g_variant_dict_insert(&dict, "replaces-id", "u", r.replacesId);
  if (!r.actions.empty()) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ss)"));
    for (auto const& action : r.actions)
      g_variant_builder_add(&actions, "(ss)", action.name.c_str(), action.label.c_str());
    g_variant_dict_insert_value(&dict, "actions", g_variant_builder_end(&actions));
  }
  flag("markup", r.markup);
  text("on-click", r.onClick, {});
  text("context", r.context, {});
  flag("localize", r.localize);
  if (!r.values.empty())
    g_variant_dict_insert_value(&dict, "values", TextArray(r.values));
  if (!languages.empty())
    g_variant_dict_insert_value(&dict, "languages", TextArray(languages));
  // Ends the use of dict. The entries come out in no fixed order, which Parse does not depend on.
  return g_variant_dict_end(&dict);
}

}  // namespace ondrel::host
