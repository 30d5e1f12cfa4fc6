#include "host/model/Hints.h"

namespace ondrel::host {

GVariant* Hints::ToVariant(DesktopNotification::Hint const& hint) {
  struct Make {
    GVariant* operator()(bool v) const { return g_variant_new_boolean(v); }
    GVariant* operator()(std::uint8_t v) const { return g_variant_new_byte(v); }
    GVariant* operator()(std::int32_t v) const { return g_variant_new_int32(v); }
    GVariant* operator()(double v) const { return g_variant_new_double(v); }
    GVariant* operator()(std::string const& v) const { return g_variant_new_string(v.c_str()); }
    GVariant* operator()(DesktopNotification::Serialized const& v) const {
      return g_variant_parse(nullptr, v.text.c_str(), nullptr, nullptr, nullptr);
    }
  };
  GVariant* value = std::visit(Make{}, hint.value);
  return value != nullptr ? g_variant_ref_sink(value) : nullptr;
}

DesktopNotification::Hint Hints::FromVariant(std::string const& name, GVariant* value) {
  DesktopNotification::Hint hint{name, false};
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    hint.value = g_variant_get_boolean(value) != FALSE;
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTE)) {
    hint.value = static_cast<std::uint8_t>(g_variant_get_byte(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) {
    hint.value = static_cast<std::int32_t>(g_variant_get_int32(value));
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
    hint.value = g_variant_get_double(value);
  } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
    hint.value = std::string(g_variant_get_string(value, nullptr));
  } else {
    gchar* text = g_variant_print(value, TRUE);
    hint.value = DesktopNotification::Serialized{text};
    g_free(text);
  }
  return hint;
}

}  // namespace ondrel::host
