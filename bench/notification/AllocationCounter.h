// Counts the heap allocations of the whole benchmark process: the program defines malloc,
// calloc and realloc itself (forwarding to the C library's own), so every allocation of the
// library, of libxml2 and of operator new passes through it. Counting only; no other effect.
#pragma once

#include <cstdint>

namespace ondrel::bench {

// Allocations made so far by every thread of the process.
std::uint64_t AllocationCount();

}  // namespace ondrel::bench
