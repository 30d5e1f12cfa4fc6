// sd-bus writes and reads values one at a time, containers opened with their contents'
// signature; GVariant's type strings are D-Bus signatures for every type D-Bus has, so the
// signatures pass as they are.
#include "host/cli/BusVariant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ondrel::host {
namespace {

bool AppendValue(sd_bus_message* m, GVariant* value);

bool AppendChildren(sd_bus_message* m, GVariant* container) {
  GVariantIter iter;
  g_variant_iter_init(&iter, container);
  bool appended = true;
  while (GVariant* child = g_variant_iter_next_value(&iter)) {
    appended = appended && AppendValue(m, child);
    g_variant_unref(child);
  }
  return appended;
}

bool AppendContainer(sd_bus_message* m, char kind, std::string const& contents, GVariant* value) {
  return sd_bus_message_open_container(m, kind, contents.c_str()) >= 0 &&
         AppendChildren(m, value) && sd_bus_message_close_container(m) >= 0;
}

template <typename Number>
bool AppendNumber(sd_bus_message* m, char type, Number number) {
  return sd_bus_message_append_basic(m, type, &number) >= 0;
}

bool AppendValue(sd_bus_message* m, GVariant* value) {
  std::string const type = g_variant_get_type_string(value);
  switch (type[0]) {
    case 'b':
      return AppendNumber<int>(m, 'b', g_variant_get_boolean(value));
    case 'y':
      return AppendNumber<uint8_t>(m, 'y', g_variant_get_byte(value));
    case 'n':
      return AppendNumber<int16_t>(m, 'n', g_variant_get_int16(value));
    case 'q':
      return AppendNumber<uint16_t>(m, 'q', g_variant_get_uint16(value));
    case 'i':
      return AppendNumber<int32_t>(m, 'i', g_variant_get_int32(value));
    case 'u':
      return AppendNumber<uint32_t>(m, 'u', g_variant_get_uint32(value));
    case 'x':
      return AppendNumber<int64_t>(m, 'x', g_variant_get_int64(value));
    case 't':
      return AppendNumber<uint64_t>(m, 't', g_variant_get_uint64(value));
    case 'd':
      return AppendNumber<double>(m, 'd', g_variant_get_double(value));
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(m, type[0], g_variant_get_string(value, nullptr)) >= 0;
    case 'v': {
      GVariant* inner = g_variant_get_variant(value);
      bool const appended =
          sd_bus_message_open_container(m, 'v', g_variant_get_type_string(inner)) >= 0 &&
          AppendValue(m, inner) && sd_bus_message_close_container(m) >= 0;
      g_variant_unref(inner);
      return appended;
    }
    case 'a':
      if (type == "ay") {
        gsize size = 0;
        void const* bytes = g_variant_get_fixed_array(value, &size, 1);
        return sd_bus_message_append_array(m, 'y', bytes, size) >= 0;
      }
      return AppendContainer(m, 'a', type.substr(1), value);
    case '{':
      return AppendContainer(m, 'e', type.substr(1, type.size() - 2), value);
    case '(':
      return AppendContainer(m, 'r', type.substr(1, type.size() - 2), value);
    default:  // maybe types and descriptors
      return false;
  }
}

GVariant* ReadValue(sd_bus_message* m, char type, char const* contents);

// The values up to the end of the container entered (or of the body): each a new reference.
bool ReadChildren(sd_bus_message* m, std::vector<GVariant*>& children) {
  char type = 0;
  char const* contents = nullptr;
  int peeked = 0;
  while ((peeked = sd_bus_message_peek_type(m, &type, &contents)) > 0) {
    GVariant* child = ReadValue(m, type, contents);
    if (child == nullptr)
      return false;
    children.push_back(g_variant_ref_sink(child));
  }
  return peeked == 0;
}

void Release(std::vector<GVariant*> const& values) {
  for (GVariant* value : values)
    g_variant_unref(value);
}

GVariant* ReadContainer(sd_bus_message* m, char type, char const* contents) {
  if (sd_bus_message_enter_container(m, type, contents) < 0)
    return nullptr;
  std::vector<GVariant*> children;
  GVariant* result = nullptr;
  if (ReadChildren(m, children) && sd_bus_message_exit_container(m) >= 0) {
    if (type == 'a') {
      result = g_variant_new_array(G_VARIANT_TYPE(contents), children.data(), children.size());
    } else if (type == 'r') {
      result = g_variant_new_tuple(children.data(), children.size());
    } else if (type == 'e' && children.size() == 2) {
      result = g_variant_new_dict_entry(children[0], children[1]);
    } else if (type == 'v' && children.size() == 1) {
      result = g_variant_new_variant(children[0]);
    }
  }
  Release(children);
  return result;
}

template <typename Number>
bool ReadNumber(sd_bus_message* m, char type, Number& number) {
  return sd_bus_message_read_basic(m, type, &number) >= 0;
}

GVariant* ReadValue(sd_bus_message* m, char type, char const* contents) {
  switch (type) {
    case 'b': {
      int b = 0;
      return ReadNumber(m, type, b) ? g_variant_new_boolean(b != 0) : nullptr;
    }
    case 'y': {
      uint8_t y = 0;
      return ReadNumber(m, type, y) ? g_variant_new_byte(y) : nullptr;
    }
    case 'n': {
      int16_t n = 0;
      return ReadNumber(m, type, n) ? g_variant_new_int16(n) : nullptr;
    }
    case 'q': {
      uint16_t q = 0;
      return ReadNumber(m, type, q) ? g_variant_new_uint16(q) : nullptr;
    }
    case 'i': {
      int32_t i = 0;
      return ReadNumber(m, type, i) ? g_variant_new_int32(i) : nullptr;
    }
    case 'u': {
      uint32_t u = 0;
      return ReadNumber(m, type, u) ? g_variant_new_uint32(u) : nullptr;
    }
    case 'x': {
      int64_t x = 0;
      return ReadNumber(m, type, x) ? g_variant_new_int64(x) : nullptr;
    }
    case 't': {
      uint64_t t = 0;
      return ReadNumber(m, type, t) ? g_variant_new_uint64(t) : nullptr;
    }
    case 'd': {
      double d = 0;
      return ReadNumber(m, type, d) ? g_variant_new_double(d) : nullptr;
    }
    case 's':
    case 'o':
    case 'g': {
      // sd-bus has checked the text (UTF-8, a path, a signature) as it read it.
      char const* text = nullptr;
      if (sd_bus_message_read_basic(m, type, &text) < 0)
        return nullptr;
      if (type == 'o')
        return g_variant_new_object_path(text);
      return type == 'g' ? g_variant_new_signature(text) : g_variant_new_string(text);
    }
    case 'a':
    case 'r':
    case 'e':
    case 'v':
      return ReadContainer(m, type, contents);
    default:  // descriptors
      return nullptr;
  }
}

}  // namespace

bool BusVariant::Append(sd_bus_message* message, GVariant* body) {
  return g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) && AppendChildren(message, body);
}

GVariant* BusVariant::Read(sd_bus_message* message) {
  std::vector<GVariant*> children;
  GVariant* body = nullptr;
  if (ReadChildren(message, children))
    body = g_variant_ref_sink(g_variant_new_tuple(children.data(), children.size()));
  Release(children);
  return body;
}

}  // namespace ondrel::host
