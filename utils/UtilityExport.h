// Marks the declarations of the utility library that libondrel.so exports. The library is built
// with hidden visibility by default; only what carries ONDREL_UTILS_EXPORT (and matches the
// library's export list, extension/ondrel.map) is visible to a program that links it. The
// utility library is the lowest layer and includes nothing of the rest of the project, so it has
// this macro of its own beside the frame's ONDREL_EXPORT (the same attribute).
#pragma once

#if defined(__GNUC__)
#define ONDREL_UTILS_EXPORT __attribute__((visibility("default")))
#else
#define ONDREL_UTILS_EXPORT
#endif
