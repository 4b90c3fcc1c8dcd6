// Storage of nodes: slabs of fixed-size slots, one set per owner. Each
// database has an arena of its own, so that the nodes made in it lie side by
// side (a walk touches few pages), making one costs a free-list pop or a
// pointer bump instead of a malloc, and closing the database hands its slabs
// back at once instead of freeing node after node. Nodes made outside any
// database come from the process's arena, which is never released.
//
// Slabs are mapped from the system. A slab handed back is kept with its
// pages for the next arena, up to 128 MiB of them (releaseFreeSlabs hands
// them to the system): a database read after another closed reuses its
// pages instead of the system unmapping them and making them again.
//
// A slab (chunk) is an aligned block: the slab of a slot is found by masking
// its address, and its header names the arena and the slot size, so a node
// is freed into its own arena wherever it is deleted. A node may outlive the
// database whose arena holds it (a detached node its caller keeps): an arena
// let go of by its owner (retire) ends with its last live slot.
//
// The arena also hands out the text blocks of the strings made while it is
// current (RWTextArena), cut from the slab of the node made last, so that a
// node and its name lie side by side. A slab with texts still held when its
// arena ends lives on until the last of them is let go.
//
// Built with AddressSanitizer, free and unused slots are poisoned, a slot is
// followed by a poisoned red zone, and freed slots wait in a quarantine
// before they are used again, so that a use after free of a node is still
// reported.
//
// Not synchronised, except the process's arena: a database is used by one
// thread at a time.
#ifndef KV_HOST_DATABASE_DBNODEARENA_H
#define KV_HOST_DATABASE_DBNODEARENA_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <mutex>

#include <kestrelmodel/host/RW/RWSanitizer.h>
#include <kestrelmodel/host/RW/RWTextArena.h>

class KVHOST_API DbNodeArena {
 public:
  static constexpr size_t kChunkBytes = size_t{512} * 1024;
  static constexpr size_t kGrain = 8;
  // Larger objects are not kept in slabs (the global heap serves them).
  static constexpr size_t kMaxSlotBytes = 256;
  // Poisoned bytes after each slot, and freed slots held back before reuse.
  static constexpr size_t kRedZoneBytes = KV_RW_ASAN ? 16 : 0;
  static constexpr size_t kQuarantineSlots = KV_RW_ASAN ? 4096 : 0;

  DbNodeArena();
  DbNodeArena(const DbNodeArena&) = delete;
  DbNodeArena& operator=(const DbNodeArena&) = delete;

  // The arena of nodes made outside any database. Never ends.
  static DbNodeArena& process();
  // The arena new nodes of this thread come from (see DbNodeArenaScope).
  static DbNodeArena& current();

  // A slot of at least `bytes` (1 .. kMaxSlotBytes), aligned to 8 bytes.
  void* allocate(size_t bytes);
  // Frees a slot of any arena, into the arena that holds it.
  static void deallocate(void* p) noexcept;
  // The usable bytes of the slot at `p`, 0 when `p` lies in no slab.
  static size_t slotBytesOf(const void* p) noexcept;
  // The arena whose slab holds `p`; null when none does.
  static const DbNodeArena* arenaOf(const void* p) noexcept;

  // The owner lets go: the slabs are freed now when no slot is live, else
  // with the last live slot. No slot is handed out from then on (new nodes
  // come from the process's arena). The arena must not be used after this.
  void retire() noexcept;

  // Takes over the slabs of `other` (an arena of the same owner, filled on
  // another thread while this one was not used there): its live slots, its
  // freed ones and its texts are this arena's from now on. `other` is left
  // empty, to be retired.
  void adopt(DbNodeArena& other) noexcept;

  // The storage of the texts of the owner's nodes (their names and
  // descriptions) where they are made together, as a read makes them; none
  // after retire. Null for the process's arena: such texts live on the heap.
  RWTextArena* texts() { return shared_ || retired_ ? nullptr : &texts_; }

  // Bytes of the slabs of every arena (those whose texts outlive their
  // arena included), not counting the free ones kept for reuse.
  static size_t slabBytesHeld();
  // Hands the free slabs kept for reuse back to the system; their bytes.
  static size_t releaseFreeSlabs() noexcept;

  size_t liveSlots() const { return live_; }
  size_t chunkCount() const { return chunks_; }
  // Bytes the slabs take.
  size_t heapBytes() const { return chunks_ * kChunkBytes; }

 private:
  struct Chunk;
  struct SizeClass {
    void* free = nullptr;      // freed slots, each holding the next
    Chunk* current = nullptr;  // the slab slots are cut from
  };
  static constexpr size_t kClasses = kMaxSlotBytes / kGrain;

  // Hands out text blocks from the arena's slabs.
  class Texts : public RWTextArena {
   public:
    explicit Texts(DbNodeArena& owner) : owner_(owner) {}
    void* allocate(size_t bytes) override { return owner_.allocateText(bytes); }

   private:
    DbNodeArena& owner_;
  };

  ~DbNodeArena();
  void* allocateLocked(size_t cls);
  void* allocateText(size_t bytes);
  void release(void* p, Chunk* c) noexcept;
  void toFreeList(void* p, size_t cls) noexcept;
  Chunk* newChunk(size_t cls);

  SizeClass classes_[kClasses];
  Chunk* first_ = nullptr;  // every slab of the arena, linked
  Chunk* last_ = nullptr;   // the slab the last slot was cut from
  size_t chunks_ = 0;
  size_t live_ = 0;
  bool retired_ = false;
  bool shared_ = false;  // the process's arena: locked
  std::mutex lock_;
  Texts texts_{*this};
#if KV_RW_ASAN
  struct Held {
    void* slot;
    size_t cls;
  };
  Held* quarantine_ = nullptr;  // a ring of kQuarantineSlots
  size_t qHead_ = 0, qCount_ = 0;
#endif
};

// Makes the nodes this thread creates while it lives come from `arena`
// (null: the process's arena), and the strings it makes take their blocks
// from the arena's texts. Scopes nest.
class KVHOST_API DbNodeArenaScope {
 public:
  explicit DbNodeArenaScope(DbNodeArena* arena);
  DbNodeArenaScope(const DbNodeArenaScope&) = delete;
  DbNodeArenaScope& operator=(const DbNodeArenaScope&) = delete;
  ~DbNodeArenaScope();

 private:
  DbNodeArena* previous_;
  RWTextArenaScope texts_;
};

#endif
