#include <kestrelmodel/host/RW/RWTextArena.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <kestrelmodel/host/RW/RWSanitizer.h>

// The count of a slab (SlabHeader) holds a bias while its maker cuts from
// it, so that the maker counts the blocks it hands out without an atomic
// operation; letting the slab go takes the bias off less those blocks, and
// the count is then the blocks still held: whoever brings it to 0 frees it.

namespace {
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(RWTextArena::SlabHeader) <= kHeaderBytes);

size_t rounded(size_t bytes) { return (bytes + 7) & ~size_t{7}; }

RWTextArena*& currentArena() {
  thread_local RWTextArena* arena __attribute__((tls_model("initial-exec"))) = nullptr;  // as DbNodeArena's
  return arena;
}

void freeSlab(void* slab) {
  rwUnpoison(slab, RWTextArena::kSlabBytes);
  std::free(slab);
}
}  // namespace

RWTextArena* RWTextArena::current() { return currentArena(); }

void* RWTextArena::allocate(size_t bytes) {
  bytes = rounded(bytes ? bytes : 1);
  if (bytes > kMaxBlockBytes) return nullptr;
  if (static_cast<size_t>(end_ - bump_) < bytes || !slab_) {
    letGo();
    void* mem = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!mem) throw std::bad_alloc();
    slab_ = new (mem) SlabHeader{kOwnerBias};
    bump_ = static_cast<char*>(mem) + kHeaderBytes;
    end_ = static_cast<char*>(mem) + kSlabBytes;
    handedOut_ = 0;
    ++slabsMade_;
    rwPoison(bump_, kSlabBytes - kHeaderBytes);
  }
  void* p = bump_;
  bump_ += bytes;
  ++handedOut_;
  rwUnpoison(p, bytes);
  return p;
}

void RWTextArena::release(void* block, size_t bytes) noexcept {
  rwPoison(block, rounded(bytes ? bytes : 1));
  auto* slab = reinterpret_cast<SlabHeader*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{kSlabBytes - 1});
  if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) freeSlab(slab);
}

void RWTextArena::letGo() noexcept {
  if (!slab_) return;
  SlabHeader* s = slab_;
  slab_ = nullptr;
  bump_ = end_ = nullptr;
  const uint64_t off = kOwnerBias - handedOut_;
  if (s->live.fetch_sub(off, std::memory_order_acq_rel) == off) freeSlab(s);
}

RWTextArenaScope::RWTextArenaScope(RWTextArena* arena) : previous_(currentArena()) { currentArena() = arena; }

RWTextArenaScope::~RWTextArenaScope() { currentArena() = previous_; }
