// Counts the heap allocations of the whole executable (kvbench::allocations),
// so that a benchmark can report allocations per object. Replaces the global
// operator new; the count is one relaxed increment.
#include <atomic>
#include <cstdlib>
#include <new>

#include "KvBenchSupport.h"

namespace {
// Both allocate functions add to this one counter and then take memory from the C heap, and each
// operator new below goes through one of them. Deletes leave it alone, so a caller gets the count
// for a span by subtracting two readings. Relaxed order is enough because no other data is
// published through it.
std::atomic<size_t> allocationCount{0};

void* allocate(size_t n) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like exhausted memory here, so one byte is
  // requested instead.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* allocateAligned(size_t n, std::align_val_t a) {
  allocationCount.fetch_add(1, std::memory_order_relaxed);
  size_t align = static_cast<size_t>(a);
  // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128.
  if (void* p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
  throw std::bad_alloc();
}
}  // namespace

size_t kvbench::allocations() { return allocationCount.load(std::memory_order_relaxed); }

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a) { return allocateAligned(n, a); }
// free accepts blocks from both malloc and aligned_alloc, so the delete forms can ignore size and
// alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
