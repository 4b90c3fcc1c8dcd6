// Marks memory that the storage arenas (node slots, text blocks) hold
// unusable or usable again for AddressSanitizer, so that a use of freed
// storage is reported as it is for the heap. No-ops in other builds.
#ifndef KV_HOST_RW_RWSANITIZER_H
#define KV_HOST_RW_RWSANITIZER_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define KV_RW_ASAN 1
#else
#define KV_RW_ASAN 0
#endif

inline void rwPoison(const volatile void* p, size_t n) {
#if KV_RW_ASAN
  ASAN_POISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

inline void rwUnpoison(const volatile void* p, size_t n) {
#if KV_RW_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
  (void)p, (void)n;
#endif
}

#endif
