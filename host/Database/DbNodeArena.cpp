#include <kestrelmodel/host/Database/DbNodeArena.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_set>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <kestrelmodel/host/RW/RWSanitizer.h>

// The header at the start of each slab; slots and text blocks follow it.
// It begins as a text slab's does, so that a text block of it is let go as
// any other (RWTextArena::release).
struct DbNodeArena::Chunk {
  RWTextArena::SlabHeader texts;  // the arena's bias and the text blocks held
  DbNodeArena* arena;
  Chunk* next;         // the arena's next slab
  uint32_t cls;        // size class of its slots
  uint32_t stride;     // slot and red zone
  char* bump;          // the first byte never handed out
  uint64_t textsMade;  // text blocks cut from it
};

namespace {
constexpr size_t kHeaderBytes = 64;
static_assert(DbNodeArena::kChunkBytes == RWTextArena::kSlabBytes);

// Where slabs come from and go. They are mapped from the system a batch at
// a time (aligned to their size, their pages made when one is first handed
// out). A slab an arena hands back keeps its pages, up to kRetainedSlabs of
// them, for the next arena: closing a database and reading the next no
// longer has the system unmap every page of its slabs and make them again.
// Beyond that, and at releaseFreeSlabs, they go back to the system.
class SlabPool {
 public:
  static constexpr size_t kBatch = 8;
  static constexpr size_t kRetainedSlabs = 256;  // 128 MiB

  static SlabPool& the() {
    static auto* p = new SlabPool;  // never ends: slabs may be handed back at exit
    return *p;
  }

  void* take() {
    void* slab = nullptr;
    bool made = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (resident_) {
        slab = pop(resident_);
        --residentCount_;
        made = true;
      } else {
        if (!fresh_) mapBatch();
        slab = pop(fresh_);
      }
      ++held_;
    }
    rwUnpoison(slab, DbNodeArena::kChunkBytes);
#if defined(MADV_POPULATE_WRITE)
    // Its pages made in one call, not faulted in one by one as nodes fill it
    // (a kernel without the call makes them at first touch).
    if (!made) (void)madvise(slab, DbNodeArena::kChunkBytes, MADV_POPULATE_WRITE);
#else
    (void)made;
#endif
    return slab;
  }

  void give(void* slab) noexcept {
    {
      std::lock_guard<std::mutex> g(lock_);
      --held_;
      if (residentCount_ < kRetainedSlabs) {
        push(resident_, slab);
        ++residentCount_;
        return;
      }
    }
    unmap(slab);
  }

  size_t release() noexcept {
    void* resident;
    void* fresh;
    {
      std::lock_guard<std::mutex> g(lock_);
      resident = resident_;
      fresh = fresh_;
      resident_ = fresh_ = nullptr;
      residentCount_ = 0;
    }
    size_t released = 0;
    for (void* list : {resident, fresh})
      while (list) {
        void* slab = pop(list);
        unmap(slab);
        ++released;
      }
    return released;
  }

  size_t held() {
    std::lock_guard<std::mutex> g(lock_);
    return held_;
  }

 private:
  static void push(void*& list, void* slab) noexcept {
    rwUnpoison(slab, sizeof(void*));
    *static_cast<void**>(slab) = list;
    list = slab;
    rwPoison(slab, DbNodeArena::kChunkBytes);  // a node or text of a closed database is not used
  }
  static void* pop(void*& list) noexcept {
    void* slab = list;
    rwUnpoison(slab, sizeof(void*));
    list = *static_cast<void**>(slab);
    return slab;
  }

  void mapBatch() {
    constexpr size_t kBytes = DbNodeArena::kChunkBytes;
#if defined(__linux__)
    // One slab more than the batch, for the alignment; the ends are unmapped.
    const size_t span = (kBatch + 1) * kBytes;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t first = (at + kBytes - 1) & ~uintptr_t{kBytes - 1};
    if (first > at) munmap(p, first - at);
    if (const uintptr_t end = first + kBatch * kBytes; end < at + span) munmap(reinterpret_cast<void*>(end), at + span - end);
    for (size_t i = kBatch; i-- > 0;) push(fresh_, reinterpret_cast<void*>(first + i * kBytes));
#else
    void* p = std::aligned_alloc(kBytes, kBytes);
    if (!p) throw std::bad_alloc();
    push(fresh_, p);
#endif
  }

  static void unmap(void* slab) noexcept {
    rwUnpoison(slab, DbNodeArena::kChunkBytes);
#if defined(__linux__)
    munmap(slab, DbNodeArena::kChunkBytes);
#else
    std::free(slab);
#endif
  }

  std::mutex lock_;
  void* resident_ = nullptr;  // handed back, pages made; linked through their first word
  void* fresh_ = nullptr;     // mapped, pages not made yet
  size_t residentCount_ = 0;
  size_t held_ = 0;  // out of the pool
};

void giveBackSlab(void* slab) noexcept { SlabPool::the().give(slab); }

size_t slotBytes(size_t cls) { return (cls + 1) * DbNodeArena::kGrain; }

DbNodeArena* currentArena(DbNodeArena* set, bool change) {
  // Initial-exec: asked for every node made, and a general-dynamic access
  // from a shared library is a call each time.
  thread_local DbNodeArena* arena __attribute__((tls_model("initial-exec"))) = nullptr;
  if (change) arena = set;
  return arena;
}

// Every slab's address, for the questions asked of any pointer (whether it
// lies in a slab, and how large its slot is). Never ends: nodes may be freed
// at exit.
struct Registry {
  std::mutex lock;
  std::unordered_set<uintptr_t> chunks;
};
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

template <class C>
size_t room(const C* c) {
  return static_cast<size_t>(reinterpret_cast<const char*>(c) + DbNodeArena::kChunkBytes - c->bump);
}

// Texts are cut at a finer grain than slots: a slot after a text starts at
// the next multiple of kGrain.
char* slotAligned(char* p) {
  return reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + DbNodeArena::kGrain - 1) & ~uintptr_t{DbNodeArena::kGrain - 1});
}

uintptr_t chunkBase(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t{DbNodeArena::kChunkBytes - 1}; }
}  // namespace

DbNodeArena::DbNodeArena() {
#if KV_RW_ASAN
  quarantine_ = static_cast<Held*>(std::malloc(sizeof(Held) * kQuarantineSlots));
  if (!quarantine_) throw std::bad_alloc();
#endif
}

DbNodeArena::~DbNodeArena() {
  if (first_) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    for (Chunk* c = first_; c; c = c->next) r.chunks.erase(reinterpret_cast<uintptr_t>(c));
  }
  // A slab whose texts are all let go ends now; any other with its last text.
  for (Chunk* c = first_; c;) {
    Chunk* next = c->next;
    const uint64_t off = RWTextArena::kOwnerBias - c->textsMade;
    if (c->texts.live.fetch_sub(off, std::memory_order_acq_rel) == off) giveBackSlab(c);
    c = next;
  }
#if KV_RW_ASAN
  std::free(quarantine_);
#endif
}

size_t DbNodeArena::slabBytesHeld() { return SlabPool::the().held() * kChunkBytes; }

size_t DbNodeArena::releaseFreeSlabs() noexcept { return SlabPool::the().release() * kChunkBytes; }

DbNodeArena& DbNodeArena::process() {
  static DbNodeArena* p = [] {
    auto* a = new DbNodeArena;
    a->shared_ = true;
    return a;
  }();
  return *p;
}

DbNodeArena& DbNodeArena::current() {
  DbNodeArena* a = currentArena(nullptr, false);
  return a ? *a : process();
}

DbNodeArena::Chunk* DbNodeArena::newChunk(size_t cls) {
  static_assert(sizeof(Chunk) <= kHeaderBytes);
  void* mem = SlabPool::the().take();
  auto* c = new (mem) Chunk{{RWTextArena::kOwnerBias, &giveBackSlab},
                            this,
                            first_,
                            static_cast<uint32_t>(cls),
                            static_cast<uint32_t>(slotBytes(cls) + kRedZoneBytes),
                            static_cast<char*>(mem) + kHeaderBytes,
                            0};
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    r.chunks.insert(reinterpret_cast<uintptr_t>(c));
  }
  first_ = c;
  ++chunks_;
  rwPoison(c->bump, kChunkBytes - kHeaderBytes);
  return c;
}

void* DbNodeArena::allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > kMaxSlotBytes) throw std::bad_alloc();
  if (retired_) return process().allocate(bytes);
  size_t cls = (bytes - 1) / kGrain;
  if (!shared_) return allocateLocked(cls);
  std::lock_guard<std::mutex> g(lock_);
  return allocateLocked(cls);
}

void* DbNodeArena::allocateLocked(size_t cls) {
  SizeClass& sc = classes_[cls];
  void* p;
  if (sc.free) {
    p = sc.free;
    rwUnpoison(p, sizeof(void*));
    sc.free = *static_cast<void**>(p);
  } else {
    Chunk* c = sc.current;
    if (c) c->bump = slotAligned(c->bump);
    if (!c || room(c) < c->stride) c = sc.current = newChunk(cls);
    p = c->bump;
    c->bump += c->stride;
    last_ = c;
  }
  rwUnpoison(p, slotBytes(cls));
  ++live_;
  return p;
}

void* DbNodeArena::allocateText(size_t bytes) {
  // Beside the node made last (none yet: the heap).
  constexpr size_t kAlign = RWTextArena::kBlockAlign;
  bytes = (std::max<size_t>(bytes, 1) + kAlign - 1) / kAlign * kAlign;
  if (retired_ || shared_ || !last_ || bytes > RWTextArena::kMaxBlockBytes) return nullptr;
  Chunk* c = last_;
  if (room(c) < bytes) c = last_ = classes_[c->cls].current = newChunk(c->cls);
  void* p = c->bump;
  c->bump += bytes;
  ++c->textsMade;
  rwUnpoison(p, bytes);
  return p;
}

void DbNodeArena::deallocate(void* p) noexcept {
  if (!p) return;
  auto* c = reinterpret_cast<Chunk*>(chunkBase(p));
  DbNodeArena* a = c->arena;
  if (!a->shared_) {
    a->release(p, c);
    return;
  }
  std::lock_guard<std::mutex> g(a->lock_);
  a->release(p, c);
}

void DbNodeArena::release(void* p, Chunk* c) noexcept {
  --live_;
  size_t cls = c->cls;
  if (retired_) {
    rwPoison(p, slotBytes(cls));
    if (live_ == 0) delete this;
    return;
  }
#if KV_RW_ASAN
  rwPoison(p, slotBytes(cls));
  if (qCount_ == kQuarantineSlots) {
    Held oldest = quarantine_[qHead_];
    quarantine_[qHead_] = Held{p, cls};
    qHead_ = (qHead_ + 1) % kQuarantineSlots;
    toFreeList(oldest.slot, oldest.cls);
  } else {
    quarantine_[(qHead_ + qCount_++) % kQuarantineSlots] = Held{p, cls};
  }
#else
  toFreeList(p, cls);
#endif
}

void DbNodeArena::toFreeList(void* p, size_t cls) noexcept {
  rwUnpoison(p, sizeof(void*));
  *static_cast<void**>(p) = classes_[cls].free;
  classes_[cls].free = p;
  rwPoison(p, slotBytes(cls));
}

void DbNodeArena::retire() noexcept {
  retired_ = true;
  if (live_ == 0) delete this;
}

void DbNodeArena::adopt(DbNodeArena& other) noexcept {
  if (&other == this || other.shared_ || shared_) return;
  Chunk* tail = nullptr;
  for (Chunk* c = other.first_; c; c = c->next) {
    c->arena = this;
    tail = c;
  }
  if (tail) {
    tail->next = first_;
    first_ = other.first_;
  }
  chunks_ += other.chunks_;
  live_ += other.live_;
#if KV_RW_ASAN
  for (; other.qCount_; --other.qCount_, other.qHead_ = (other.qHead_ + 1) % kQuarantineSlots) {
    const Held h = other.quarantine_[other.qHead_];
    toFreeList(h.slot, h.cls);
  }
#endif
  for (size_t cls = 0; cls < kClasses; ++cls) {
    for (void* p = other.classes_[cls].free; p;) {
      rwUnpoison(p, sizeof(void*));
      void* next = *static_cast<void**>(p);
      toFreeList(p, cls);
      p = next;
    }
    other.classes_[cls] = SizeClass{};
  }
  other.first_ = other.last_ = nullptr;
  other.chunks_ = other.live_ = 0;
}

size_t DbNodeArena::slotBytesOf(const void* p) noexcept {
  if (!arenaOf(p)) return 0;
  return slotBytes(reinterpret_cast<const Chunk*>(chunkBase(p))->cls);
}

const DbNodeArena* DbNodeArena::arenaOf(const void* p) noexcept {
  if (!p) return nullptr;
  uintptr_t base = chunkBase(p);
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (!r.chunks.count(base) || reinterpret_cast<uintptr_t>(p) < base + kHeaderBytes) return nullptr;
  return reinterpret_cast<const Chunk*>(base)->arena;
}

DbNodeArenaScope::DbNodeArenaScope(DbNodeArena* arena)
    : previous_(currentArena(nullptr, false)), texts_(arena ? arena->texts() : nullptr) {
  currentArena(arena, true);
}

DbNodeArenaScope::~DbNodeArenaScope() { currentArena(previous_, true); }
