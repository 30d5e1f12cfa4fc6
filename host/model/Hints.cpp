/*
 * Bounds a whole dictionary of hints and converts single hints between GVariant and the Hint type.
 * Check() compares the serialized size first and then walks the values, stopping once the limit is
 * passed. The conversions test no bounds themselves, so Check() has to come before them for hints
 * from outside. References are counted by hand here, except in a Value, whose shared pointer
 * releases its own.
 */
#include "host/model/Hints.h"

namespace ondrel::host {
namespace {

// An array whose elements are basic values of a fixed size: one block of memory, read as one.
bool FixedSizeArray(GVariantType const* type) {
  if (!g_variant_type_is_array(type))
    return false;
  GVariantType const* element = g_variant_type_element(type);
  // The three string-like types are the basic types of variable length. "ay" qualifies, "as" does
  // not, and neither does "a(ii)", because a tuple is not basic.
  return g_variant_type_is_basic(element) &&
         !g_variant_type_equal(element, G_VARIANT_TYPE_STRING) &&
         !g_variant_type_equal(element, G_VARIANT_TYPE_OBJECT_PATH) &&
         !g_variant_type_equal(element, G_VARIANT_TYPE_SIGNATURE);
}

// The values in `value`, counted until more than `budget`.
std::size_t CountValues(GVariant* value, std::size_t budget) {
  std::size_t count = 1;
  if (!g_variant_is_container(value) || FixedSizeArray(g_variant_get_type(value)))
    return count;
  std::size_t const children = g_variant_n_children(value);
  // The loop condition keeps budget - count from wrapping below zero, and the result is at most
  // budget + 1. With budget 2, an "as" of 3 texts counts 1, 2, 3 and stops; 3 tells the caller
  // that the budget is exceeded.
  for (std::size_t i = 0; i < children && count <= budget; ++i) {
    GVariant* child = g_variant_get_child_value(value, i);
    count += CountValues(child, budget - count);
    g_variant_unref(child);
  }
  return count;
}

}  // namespace

bool DesktopNotification::Value::operator==(Value const& other) const {
  // g_variant_equal needs two real values, so a null is settled here: two nulls are equal, a null
  // and a value are not.
  if (!variant || !other.variant)
    return variant == other.variant;
  return g_variant_equal(variant.get(), other.variant.get()) != FALSE;
}

Result Hints::Check(GVariant* hints) {
  std::size_t const bytes = g_variant_get_size(hints);
  if (bytes > kMaxBytes) {
    return Result::Failure("hints of " + std::to_string(bytes) + " bytes: at most " +
                           std::to_string(kMaxBytes) + " are taken");
  }
  std::size_t values = 0;
  GVariantIter iter;
  g_variant_iter_init(&iter, hints);
  GVariant* value = nullptr;
  // The limit is tested before the next entry is fetched, so no fetched value is left unreleased.
  // "&s" borrows the key, while "v" gives a new reference to release each round.
  while (values <= kMaxValues && g_variant_iter_next(&iter, "{&sv}", nullptr, &value)) {
    // The loop condition keeps this budget at 1 or more. After 4096 values it is 1, and one more
    // plain hint makes 4097, which ends the loop.
    values += CountValues(value, kMaxValues + 1 - values);
    g_variant_unref(value);
  }
  if (values > kMaxValues) {
    return Result::Failure("hints of more than " + std::to_string(kMaxValues) +
                           " values: at most that many are taken");
  }
  return Result::Ok();
}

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
    // Not floating: the sink below takes the caller's reference.
    GVariant* operator()(DesktopNotification::Value const& v) const { return v.variant.get(); }
  };
  // The g_variant_new makers return floating references, which the sink turns into the caller's
  // own. For a Value it adds a reference, so the caller's release leaves the hint's own in place.
  // An empty Value gives null as well.
  GVariant* value = std::visit(Make{}, hint.value);
  return value != nullptr ? g_variant_ref_sink(value) : nullptr;
}

DesktopNotification::Hint Hints::FromVariant(std::string const& name, GVariant* value) {
  // The false only fills the field; each branch below assigns the real value.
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
    // Other integer types land here too: a "u" is kept as it is instead of being narrowed to
    // int32. The added reference is the one the shared pointer's deleter releases.
    hint.value = DesktopNotification::Value{
        std::shared_ptr<GVariant>(g_variant_ref(value), &g_variant_unref)};
  }
  return hint;
}

}  // namespace ondrel::host
