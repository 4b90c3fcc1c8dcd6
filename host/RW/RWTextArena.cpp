#include <kestrelmodel/host/RW/RWTextArena.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include <kestrelmodel/host/RW/RWSanitizer.h>

// The count of a slab (SlabHeader) holds a bias while its maker cuts from
// it, so that the maker counts the blocks it hands out without an atomic
// operation; letting the slab go takes the bias off less those blocks, and
// the count is then the blocks still held (for blocks whose holders the
// slab counts, the holders): whoever brings it to 0 frees it.

namespace {
constexpr size_t kHeaderBytes = 16;
static_assert(sizeof(RWTextArena::SlabHeader) <= kHeaderBytes);

size_t rounded(size_t bytes) { return (bytes + RWTextArena::kBlockAlign - 1) & ~(RWTextArena::kBlockAlign - 1); }

RWTextArena*& currentArena() {
  thread_local RWTextArena* arena __attribute__((tls_model("initial-exec"))) = nullptr;  // as DbNodeArena's
  return arena;
}

void freeSlab(RWTextArena::SlabHeader* slab) {
  void (*const free)(void*) noexcept = slab->free;
  rwUnpoison(slab, RWTextArena::kSlabBytes);
  if (free) free(slab);
  else std::free(slab);
}

void takeOff(RWTextArena::SlabHeader* slab, uint64_t blocks) {
  if (slab->live.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) freeSlab(slab);
}

// The counts of a bulk release (RWTextArenaBulkRelease): a slab's place is
// picked by its address, so that the texts of many slabs let go of in any
// order mostly find their slab's count there.
struct BulkCounts {
  static constexpr size_t kPlaces = 64;
  struct Place {
    RWTextArena::SlabHeader* slab = nullptr;
    uint64_t blocks = 0;
  };
  Place places[kPlaces];

  void add(RWTextArena::SlabHeader* slab) {
    Place& p = places[(reinterpret_cast<uintptr_t>(slab) / RWTextArena::kSlabBytes) % kPlaces];
    if (p.slab != slab) {
      if (p.slab) takeOff(p.slab, p.blocks);
      p.slab = slab;
      p.blocks = 0;
    }
    ++p.blocks;
  }
  void takeOffAll() {
    for (Place& p : places) {
      if (p.slab) takeOff(p.slab, p.blocks);
      p = Place();
    }
  }
};

BulkCounts*& bulkCounts() {
  // Asked at every release: a static TLS slot, without a look-up call.
  thread_local BulkCounts* counts __attribute__((tls_model("initial-exec"))) = nullptr;
  return counts;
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
  dropHolder(block);
}

namespace {
RWTextArena::SlabHeader* slabOf(const void* block) {
  return reinterpret_cast<RWTextArena::SlabHeader*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t{RWTextArena::kSlabBytes - 1});
}
}  // namespace

void RWTextArena::addHolder(const void* block) noexcept { slabOf(block)->live.fetch_add(1, std::memory_order_relaxed); }

void RWTextArena::dropHolder(const void* block) noexcept {
  SlabHeader* slab = slabOf(block);
  if (BulkCounts* counts = bulkCounts()) counts->add(slab);
  else takeOff(slab, 1);
}

void RWTextArena::letGo() noexcept {
  if (!slab_) return;
  SlabHeader* s = slab_;
  slab_ = nullptr;
  bump_ = end_ = nullptr;
  takeOff(s, kOwnerBias - handedOut_);
}

RWTextArenaBulkRelease::RWTextArenaBulkRelease() : active_(!bulkCounts()) {
  if (active_) bulkCounts() = new BulkCounts;
}

RWTextArenaBulkRelease::~RWTextArenaBulkRelease() {
  if (!active_) return;
  BulkCounts* counts = bulkCounts();
  bulkCounts() = nullptr;
  counts->takeOffAll();
  delete counts;
}

RWTextArenaScope::RWTextArenaScope(RWTextArena* arena) : previous_(currentArena()) { currentArena() = arena; }

RWTextArenaScope::~RWTextArenaScope() { currentArena() = previous_; }
