// A Notify request as a caller sends it, from arbitrary bytes read as a serialized (ssa{sv}):
// the options either give a request or a reason, never a crash; body markup that passes the
// check is markup the text extraction and the escape agree with.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/model/BodyMarkup.h"
#include "host/protocol/NotifyOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* request =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(ssa{sv})"), bytes, FALSE));
  g_bytes_unref(bytes);
  if (g_variant_is_normal_form(request)) {
    char const* title = nullptr;
    char const* message = nullptr;
    GVariant* options = nullptr;
    g_variant_get(request, "(&s&s@a{sv})", &title, &message, &options);
    ondrel::host::NotificationRequest parsed;
    parsed.title = title;
    parsed.message = message;
    std::vector<std::string> languages;
    ondrel::host::Result const read =
        ondrel::host::NotifyOptions::Parse(options, parsed, languages);
    bool const ok = read.ok();
    if (ok == !read.error().empty())
      std::abort();
    if (ok) {
      // What was read writes back to options that read the same.
      GVariant* again = g_variant_ref_sink(ondrel::host::NotifyOptions::Build(parsed, languages));
      ondrel::host::NotificationRequest reread;
      reread.message = parsed.message;
      std::vector<std::string> relanguages;
      if (!ondrel::host::NotifyOptions::Parse(again, reread, relanguages) ||
          reread.onClick != parsed.onClick || reread.context != parsed.context ||
          reread.actions != parsed.actions || reread.values != parsed.values ||
          relanguages != languages) {
        std::abort();
      }
      g_variant_unref(again);
    }
    g_variant_unref(options);
    ondrel::host::Result const checked = ondrel::host::BodyMarkup::Check(message);
    if (checked) {
      std::string const text = ondrel::host::BodyMarkup::Text(message);
      std::string const escaped = ondrel::host::BodyMarkup::Escape(text);
      if (!ondrel::host::BodyMarkup::Check(escaped) ||
          ondrel::host::BodyMarkup::Text(escaped) != text) {
        std::abort();
      }
    } else if (checked.error().empty()) {
      std::abort();
    }
  }
  g_variant_unref(request);
  return 0;
}
