// A hint to the processor to bring the cache line at an address in ahead of its use, for
// searches that hop between tables far apart in memory. Only a hint: never faults, even on
// a null or stale address, and costs nothing where the compiler has no such instruction.
#pragma once

#if defined(_MSC_VER)
#include <intrin.h>
#define VELMAR_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#elif defined(__GNUC__)
#define VELMAR_PREFETCH(address) __builtin_prefetch(address)
#else
#define VELMAR_PREFETCH(address) ((void)(address))
#endif
