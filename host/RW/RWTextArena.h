// Storage for the text blocks of wide strings made together and kept long
// together (the names and descriptions of a database being read). Blocks
// are cut one after the other from 512 KiB slabs: making one is a pointer
// bump instead of a malloc, and letting one go a count down on its slab. A
// slab ends with the last of its blocks; the arena itself holds only the
// slab it cuts from. So a block never outlives its slab, whichever string
// holds it last and whatever thread lets it go (the counts are atomic), and
// strings with such blocks are shared like any others.
//
// The space of a block let go is not used again before its whole slab is
// free: the arena is for texts that live about as long as each other, not
// for temporaries.
//
// Built with AddressSanitizer, the unused part of a slab and every block let
// go are poisoned.
#ifndef KV_HOST_RW_RWTEXTARENA_H
#define KV_HOST_RW_RWTEXTARENA_H

#include <kestrelmodel/host/KvHostExport.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

class KVHOST_API RWTextArena {
 public:
  static constexpr size_t kSlabBytes = size_t{512} * 1024;
  // Larger blocks go to the heap.
  static constexpr size_t kMaxBlockBytes = 1024;
  // Blocks are cut at multiples of this: a text's block needs no more (a
  // counter in one is 32-bit), and names are short.
  static constexpr size_t kBlockAlign = 4;

  // What every slab begins with, whoever made it: a slab is a block of
  // kSlabBytes aligned to its size (here std::aligned_alloc), whose count
  // holds kOwnerBias while its maker may still cut blocks from it, plus each
  // block handed out, less each block let go; release frees the slab (its
  // `free`) when the count comes to 0. A maker counts the blocks it
  // hands out itself, and takes kOwnerBias less that number off when it
  // lets the slab go. So another storage (node slabs) may hand out blocks
  // too, by overriding allocate, and hand its slabs back its own way.
  struct SlabHeader {
    std::atomic<uint64_t> live;
    // How the slab goes when its count comes to 0; null: std::free.
    void (*free)(void* slab) noexcept = nullptr;
  };
  static constexpr uint64_t kOwnerBias = uint64_t{1} << 40;

  RWTextArena() = default;
  RWTextArena(const RWTextArena&) = delete;
  RWTextArena& operator=(const RWTextArena&) = delete;
  // Lets go of the slab it cuts from (see letGo).
  virtual ~RWTextArena() { letGo(); }

  // The arena the strings this thread makes take their blocks from (see
  // RWTextArenaScope); null when none: the heap.
  static RWTextArena* current();

  // A block of `bytes`, aligned to kBlockAlign, in a slab; null when there is none
  // to give (here: larger than kMaxBlockBytes): the heap then.
  virtual void* allocate(size_t bytes);
  // Lets go of a block of `bytes` made by any arena.
  static void release(void* block, size_t bytes) noexcept;
  // For blocks whose holders their slab counts (a text's block without a
  // counter of its own): one holder more of `block`, made by any arena, and
  // one less. Its slab lives while any holder of any of its blocks does; the
  // blocks are not poisoned one by one, the slab is when it ends.
  static void addHolder(const void* block) noexcept;
  static void dropHolder(const void* block) noexcept;
  // Lets go of the current slab: it ends with its last block, and the next
  // block comes from a new one.
  void letGo() noexcept;

  // Slabs made so far.
  size_t slabsMade() const { return slabsMade_; }

 private:
  SlabHeader* slab_ = nullptr;
  char* bump_ = nullptr;
  char* end_ = nullptr;
  uint32_t handedOut_ = 0;  // blocks cut from slab_
  size_t slabsMade_ = 0;
};

// While one lives, the blocks this thread lets go of are counted per slab and
// taken off their slabs' counts in one step each, at the end (or when the
// slab's place in a small table is wanted by another): letting go of all the
// texts of a database costs no atomic operation per text. A slab so counted
// lives until then, however its other blocks end; the blocks are let go of
// (poisoned) at once. Nested ones add nothing.
class KVHOST_API RWTextArenaBulkRelease {
 public:
  RWTextArenaBulkRelease();
  RWTextArenaBulkRelease(const RWTextArenaBulkRelease&) = delete;
  RWTextArenaBulkRelease& operator=(const RWTextArenaBulkRelease&) = delete;
  ~RWTextArenaBulkRelease();

 private:
  bool active_;  // the outermost of this thread
};

// Makes the strings this thread makes while it lives take their blocks from
// `arena` (null: the heap). Scopes nest.
class KVHOST_API RWTextArenaScope {
 public:
  explicit RWTextArenaScope(RWTextArena* arena);
  RWTextArenaScope(const RWTextArenaScope&) = delete;
  RWTextArenaScope& operator=(const RWTextArenaScope&) = delete;
  ~RWTextArenaScope();

 private:
  RWTextArena* previous_;
};

#endif
