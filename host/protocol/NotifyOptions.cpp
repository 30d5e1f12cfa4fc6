/*
 * Converts between a notification request and the a{sv} dictionary of options sent with a Notify
 * call. One table drives both directions: a row holds an option's key, its D-Bus type, a function
 * that reads it into the request and one that writes it back. Parse() looks up the row for an
 * incoming entry, checks the type and only then calls the reader; Build() asks every row for a
 * value and leaves out those that return null. Fields at their defaults are thus not sent, and the
 * receiver's own defaults stand in for them. The list of languages travels in the same dictionary
 * but is kept outside the request.
 */
#include "host/protocol/NotifyOptions.h"

#include <cstring>

#include "host/model/BodyMarkup.h"
#include "host/model/Hints.h"

namespace ondrel::host {
namespace {

// What an option reads into and writes from.
struct Fields {
  // References, so that a reader given a const Fields can still change the caller's request and
  // languages.
  NotificationRequest& request;
  std::vector<std::string>& languages;
};
struct ConstFields {
  NotificationRequest const& request;
  std::vector<std::string> const& languages;
};

std::string Text(GVariant* value) {
  return g_variant_get_string(value, nullptr);
}

bool Flag(GVariant* value) {
  return g_variant_get_boolean(value) != FALSE;
}

// Replaces rather than adds: the caller assigns the returned list over the field. The "&s"
// pointers borrow from value, and emplace_back() copies them.
std::vector<std::string> Texts(GVariant* value) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value);
  char const* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text))
    out.emplace_back(text);
  return out;
}

// Null tells Build() to leave the option out, so a text equal to unset is not sent.
GVariant* TextOr(std::string const& value, std::string const& unset) {
  return value == unset ? nullptr : g_variant_new_string(value.c_str());
}

// Only true is sent. A missing flag leaves the receiver's field as it was.
GVariant* FlagIf(bool value) {
  return value ? g_variant_new_boolean(TRUE) : nullptr;
}

// An empty list is left out, so the receiver cannot tell it from one that was not given.
GVariant* TextArray(std::vector<std::string> const& texts) {
  if (texts.empty())
    return nullptr;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (std::string const& text : texts)
    g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

// A request nobody has touched, the measure of what counts as unset for the icon, the timeout and
// the application name.
NotificationRequest const kDefaults;

Result ReadHints(GVariant* value, NotificationRequest& r) {
  // The dictionary is checked as a whole before any hint is converted; the loop then checks the
  // converted hints one by one.
  if (Result checked = Hints::Check(value); !checked)
    return Result::Failure("option \"hints\": " + checked.error());
  GVariantIter hints;
  g_variant_iter_init(&hints, value);
  char const* name = nullptr;
  GVariant* hint = nullptr;
  while (g_variant_iter_next(&hints, "{&sv}", &name, &hint)) {
    r.hints.push_back(Hints::FromVariant(name, hint));
    // The "v" in the format hands over a reference, released here before the check so that an
    // early return does not leak it. The name is only borrowed.
    g_variant_unref(hint);
    // The hint is already in r.hints when it is checked, so after a failure the request still
    // holds it.
    if (Result const checked = NotificationRequest::CheckHint(r.hints.back()); !checked)
      return Result::Failure("option \"hints\": " + checked.error());
  }
  return Result::Ok();
}

// The icon as the command line gives it: none, an icon name, a file, or the type word (the
// default, info, unsent).
GVariant* WriteIcon(NotificationRequest const& r) {
  // Comes first because having no icon is a choice of its own: it is sent as a value, while the
  // default icon gives null and is left out.
  if (r.noIcon)
    return g_variant_new_string("");
  return TextOr(r.iconName.empty() ? r.icon : r.iconName, kDefaults.icon);
}

GVariant* WriteHints(NotificationRequest const& r) {
  if (r.hints.empty())
    return nullptr;
  GVariantDict hints;
  g_variant_dict_init(&hints, nullptr);
  for (auto const& hint : r.hints) {
    // A hint that gives no variant is skipped. The dictionary keeps one value for a name, so of
    // two hints with the same name the later one is sent.
    if (GVariant* value = Hints::ToVariant(hint)) {
      g_variant_dict_insert_value(&hints, hint.name.c_str(), value);
      g_variant_unref(value);
    }
  }
  return g_variant_dict_end(&hints);
}

void ReadActions(GVariant* value, NotificationRequest& r) {
  GVariantIter actions;
  g_variant_iter_init(&actions, value);
  char const* name = nullptr;
  char const* label = nullptr;
  // Adds the pairs in the order they come. Actions travel as an array of pairs, not a dictionary,
  // so their order and any repeated names are kept.
  while (g_variant_iter_next(&actions, "(&s&s)", &name, &label))
    r.actions.push_back({name, label});
}

GVariant* WriteActions(NotificationRequest const& r) {
  if (r.actions.empty())
    return nullptr;
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("a(ss)"));
  for (auto const& action : r.actions)
    g_variant_builder_add(&actions, "(ss)", action.name.c_str(), action.label.c_str());
  return g_variant_builder_end(&actions);
}

Result ReadUrgency(GVariant* value, NotificationRequest& r) {
  // emplace() first gives the optional a value for ParseUrgency() to write into. After a failure
  // urgency is therefore set, but the error stops Parse().
  if (!NotificationRequest::ParseUrgency(Text(value), r.urgency.emplace()))
    return Result::Failure("option \"urgency\" must be low, normal or critical");
  return Result::Ok();
}

GVariant* WriteUrgency(NotificationRequest const& r) {
  // Indexed by the urgency's numeric value, so the words must stay in the enum's order, and they
  // must be words that ParseUrgency() accepts. An urgency that is not set gives null.
  char const* const names[] = {"low", "normal", "critical"};
  return r.urgency ? g_variant_new_string(names[static_cast<int>(*r.urgency)]) : nullptr;
}

// One option: its key and D-Bus type; read() takes a value of that type into the fields,
// write() gives the value to send, or null for a field at its default.
struct Option {
  // The functions are plain pointers, so the lambdas in the table cannot capture anything and get
  // what they need through their arguments. A new option needs only a new row: Parse(), Build()
  // and Table() pick it up from there.
  char const* key;
  char const* type;
  Result (*read)(GVariant* value, Fields const& f);
  GVariant* (*write)(ConstFields const& f);
};

// clang-format off
Option const kOptions[] = {
    {"icon", "s",
     [](GVariant* v, Fields const& f) {
       // The request itself decides whether the icon is acceptable; the key is put before its
       // error so that the sender can see which option was refused.
       if (Result const set = f.request.setIcon(Text(v)); !set)
         return Result::Failure("option \"icon\": " + set.error());
       return Result::Ok();
     },
     [](ConstFields const& f) { return WriteIcon(f.request); }},
    {"urgency", "s",
     [](GVariant* v, Fields const& f) { return ReadUrgency(v, f.request); },
     [](ConstFields const& f) { return WriteUrgency(f.request); }},
    {"expire-timeout", "i",
     [](GVariant* v, Fields const& f) {
       f.request.expireTimeoutMs = g_variant_get_int32(v);
       return Result::Ok();
     },
     [](ConstFields const& f) {
       // A timeout equal to the default is left out even if it was set on purpose; the receiver
       // then uses its own default.
       return f.request.expireTimeoutMs == kDefaults.expireTimeoutMs
                  ? nullptr : g_variant_new_int32(f.request.expireTimeoutMs);
     }},
    {"app-name", "s",
     [](GVariant* v, Fields const& f) { f.request.appName = Text(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextOr(f.request.appName, kDefaults.appName); }},
    {"category", "s",
     [](GVariant* v, Fields const& f) { f.request.category = Text(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextOr(f.request.category, {}); }},
    {"hints", "a{sv}",
     [](GVariant* v, Fields const& f) { return ReadHints(v, f.request); },
     [](ConstFields const& f) { return WriteHints(f.request); }},
    {"transient", "b",
     [](GVariant* v, Fields const& f) { f.request.transient = Flag(v); return Result::Ok(); },
     [](ConstFields const& f) { return FlagIf(f.request.transient); }},
    {"replaces-id", "u",
     [](GVariant* v, Fields const& f) {
       f.request.replacesId = g_variant_get_uint32(v);
       return Result::Ok();
     },
     [](ConstFields const& f) {
       // 0 stands for replacing nothing and is not sent.
       return f.request.replacesId == 0 ? nullptr : g_variant_new_uint32(f.request.replacesId);
     }},
    {"actions", "a(ss)",
     [](GVariant* v, Fields const& f) { ReadActions(v, f.request); return Result::Ok(); },
     [](ConstFields const& f) { return WriteActions(f.request); }},
    {"markup", "b",
     [](GVariant* v, Fields const& f) { f.request.markup = Flag(v); return Result::Ok(); },
     [](ConstFields const& f) { return FlagIf(f.request.markup); }},
    {"on-click", "s",
     [](GVariant* v, Fields const& f) { f.request.onClick = Text(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextOr(f.request.onClick, {}); }},
    {"context", "s",
     [](GVariant* v, Fields const& f) { f.request.context = Text(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextOr(f.request.context, {}); }},
    {"localize", "b",
     [](GVariant* v, Fields const& f) { f.request.localize = Flag(v); return Result::Ok(); },
     [](ConstFields const& f) { return FlagIf(f.request.localize); }},
    {"values", "as",
     [](GVariant* v, Fields const& f) { f.request.values = Texts(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextArray(f.request.values); }},
    {"languages", "as",
     [](GVariant* v, Fields const& f) { f.languages = Texts(v); return Result::Ok(); },
     [](ConstFields const& f) { return TextArray(f.languages); }},
};
// clang-format on

Option const* Find(char const* key) {
  // Keys match exactly, case included.
  for (Option const& option : kOptions) {
    if (std::strcmp(option.key, key) == 0)
      return &option;
  }
  return nullptr;
}

Result ReadOne(char const* key, GVariant* value, Fields const& fields) {
  Option const* option = Find(key);
  if (option == nullptr)
    return Result::Failure(std::string("unknown option \"") + key + "\"");
  // The type is checked before read() runs because the g_variant_get functions need a value of
  // exactly their type. An "urgency" sent as an int32 gives: option "urgency" must be of type s,
  // not i.
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE(option->type))) {
    return Result::Failure(std::string("option \"") + key + "\" must be of type " + option->type +
                           ", not " + g_variant_get_type_string(value));
  }
  return option->read(value, fields);
}

}  // namespace

Result NotifyOptions::Parse(GVariant* options, NotificationRequest& out,
                            std::vector<std::string>& languages) {
  // out.message must be filled in before the call, because the markup check below reads it. Fields
  // without an entry keep what they held.
  Fields const fields{out, languages};
  GVariantIter iter;
  g_variant_iter_init(&iter, options);
  char const* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    Result read = ReadOne(key, value, fields);
    // Released before the result is looked at, so that both the early return and the next round
    // leave nothing behind. The first failure ends the parse, and entries read before it stay in
    // out.
    g_variant_unref(value);
    if (!read)
      return read;
  }
  // Waits until the loop is done because entries come in any order and "markup" may be the last.
  if (out.markup) {
    if (Result const checked = BodyMarkup::Check(out.message); !checked)
      return Result::Failure("markup: " + checked.error());
  }
  return Result::Ok();
}

GVariant* NotifyOptions::Build(NotificationRequest const& request,
                               std::vector<std::string> const& languages) {
  ConstFields const fields{request, languages};
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  for (Option const& option : kOptions) {
    // The writers return floating values. The dictionary takes them over on insertion, so they are
    // not released here.
    if (GVariant* value = option.write(fields))
      g_variant_dict_insert_value(&dict, option.key, value);
  }
  // Gives a floating a{sv}, empty when every field is at its default. Host1::NotifyArguments() can
  // consume it directly.
  return g_variant_dict_end(&dict);
}

std::vector<std::pair<std::string, std::string>> NotifyOptions::Table() {
  std::vector<std::pair<std::string, std::string>> out;
  // Made from the same rows that Parse() and Build() use, in their order, so the list cannot drift
  // from what is accepted.
  for (Option const& option : kOptions)
    out.emplace_back(option.key, option.type);
  return out;
}

}  // namespace ondrel::host
