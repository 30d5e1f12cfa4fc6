// Marks the declarations that libondrel.so exports. The library is built with hidden
// visibility by default; only what carries ONDREL_EXPORT (and matches extension/ondrel.map)
// is visible to a host or to a program that links the utility library.
#pragma once

#if defined(__GNUC__)
#define ONDREL_EXPORT __attribute__((visibility("default")))
#else
#define ONDREL_EXPORT
#endif
