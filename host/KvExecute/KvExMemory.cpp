#include <kestrelmodel/host/KvExecute/KvExMemory.h>

#include <malloc.h>

#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/RW/RWClassicWString.h>

namespace {
// What the allocator spends on a block beyond its usable size: glibc's
// chunk header. The sanitizers' allocators count the bytes asked for.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kBlockOverhead = 0;
#else
constexpr size_t kBlockOverhead = sizeof(size_t);
#endif
}  // namespace

size_t kvExBlockBytes(const void* p) { return p ? malloc_usable_size(const_cast<void*>(p)) + kBlockOverhead : 0; }

size_t kvExNodeBytes(const void* whole) {
  size_t slot = DbNodeArena::slotBytesOf(whole);
  return slot ? slot : kvExBlockBytes(whole);
}

size_t kvExStringBytes(const std::string& s) {
  // Beyond the short-string buffer the text has a block of its own.
  return s.capacity() > 15 ? kvExBlockBytes(s.data()) : 0;
}

size_t kvExStringShareBytes(const RWClassicWString& s) {
  uint32_t holders = s.holders();
  if (!holders) return 0;
  // A block in a text arena's slab has no heap block of its own.
  return (s.blockInArena() ? s.heapBytes() : kvExBlockBytes(s.block())) / holders;
}
