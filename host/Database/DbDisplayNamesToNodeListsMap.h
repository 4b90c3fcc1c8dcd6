// The display-name index of a database: display name -> the nodes bearing it.
// Average constant time for insert, remove, rename and lookup, however many
// nodes share a name.
//
// Storage: one open-addressing table (linear probing, backward-shift
// removal, at most 7/8 full, of any size: a name's home slot is its hash
// scaled to the table) of 24-byte slots. A slot holds the name's 32-bit
// hash (the index's own: a few multiplications over the text's words, not
// one a unit), so that a probe rejects other names without leaving the slot; a
// short name's text itself (up to 11 units, each below 256: "Part 000123"),
// so that a hit is confirmed there too, without a visit to the name's text
// block; any other name shares its text block with the node's own name;
// and the nodes. One node is kept inline; two or more go
// to a list, which past a few dozen nodes also keeps each node's position
// so that removal stays constant time. The order of a name's nodes is
// unspecified. Large tables lie on huge pages where the system offers them:
// a look-up then costs about one memory access, without a page-table walk.
#ifndef KV_HOST_DATABASE_DBDISPLAYNAMESTONODELISTSMAP_H
#define KV_HOST_DATABASE_DBDISPLAYNAMESTONODELISTSMAP_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <kestrelmodel/host/RW/RWClassicWString.h>

class DbNode;

class KVHOST_API DbDisplayNamesToNodeListsMap {
 public:
  DbDisplayNamesToNodeListsMap() = default;
  DbDisplayNamesToNodeListsMap(const DbDisplayNamesToNodeListsMap&) = delete;
  DbDisplayNamesToNodeListsMap& operator=(const DbDisplayNamesToNodeListsMap&) = delete;
  ~DbDisplayNamesToNodeListsMap();

  // Adds `node` under `name`; nothing happens when it is there already.
  void insertNode(const RWClassicWString& name, DbNode* node);
  // Takes `node` out from under `name`; false when it was not there.
  bool removeNode(const RWClassicWString& name, DbNode* node);
  // Moves `node` from `oldName` to `newName` (it need not have been under
  // `oldName`: it ends up under `newName` alone of the two).
  void renameNode(const RWClassicWString& oldName, DbNode* node, const RWClassicWString& newName);

  // The nodes bearing `name` (none: empty).
  std::vector<DbNode*> nodes(const RWClassicWString& name) const;
  // A node bearing `name` (the only one when one does), null when none.
  // Makes no copy: the look-up of a name as a user types it.
  DbNode* firstNode(const RWClassicWString& name) const;
  // How many nodes bear `name`.
  size_t count(const RWClassicWString& name) const;
  bool contains(const RWClassicWString& name, const DbNode* node) const;
  // Number of distinct names, and of (name, node) entries.
  size_t nameCount() const { flush(); return used_; }
  size_t entryCount() const { flush(); return entries_; }
  void clear();
  // Makes room for `names` distinct names in all, so that inserting up to
  // that many rehashes nothing (a reader that knows how many nodes it is
  // about to name asks for them at once). Never shrinks. Large bulks put
  // in from then on go in on up to `threads` threads; a large table is
  // made with `hugePages` asked to lie on huge pages where the system
  // offers them (look-ups then walk no page tables; their first touch
  // costs more, and may cost a compaction).
  void reserve(size_t names, unsigned threads = 1, bool hugePages = false);
  // Calls f(name, node) for every entry.
  void forEach(const std::function<void(const RWClassicWString&, DbNode*)>& f) const;
  // Heap bytes used by the index itself (not the shared name blocks).
  size_t heapBytes() const;

  // Inserts in bulk, for many names made together (a copy, a read): from
  // beginBulk on, insertNode only notes the entry with its name's hash, and
  // so does renameNode of a node from the empty name while no entry bears
  // it (a new object's first naming). endBulk, or any other call on the
  // index before it, puts the noted entries in at once, fetching the slots
  // of those to come while it fills one, instead of waiting for each slot's
  // cache miss in turn. Every answer is the one without bulk. No nesting.
  // A large bulk goes in region by region of the table: past a few
  // chunks of entries (past one where `expected`, how many are likely to
  // come, is large), each is noted among those of its region, the top bits
  // of its hash (their home slots lie together in a table of any size),
  // and the regions go in in ascending order, so that probes hit the
  // core's cache. Disjoint runs of regions go in on up to the `threads`
  // the last reserve was given.
  void beginBulk(size_t expected = 0) {
    bulk_ = true;
    expected_ = expected;
  }
  void endBulk() {
    flush();
    bulk_ = false;
  }

  // Entries noted away from the index (on another thread, say) for a bulk,
  // by region, as a large bulk notes them; each name's hash and kept text
  // worked out as they are noted. addNotes hands them to the index's bulk,
  // as though insertNode had noted them there and then, in their order.
  class KVHOST_API Notes {
   public:
    // `expected`: about how many entries are to come (sizes the chunks).
    explicit Notes(size_t expected = 0);
    Notes(const Notes&) = delete;
    Notes& operator=(const Notes&) = delete;
    Notes(Notes&& o) noexcept;
    Notes& operator=(Notes&&) = delete;
    ~Notes();
    void note(const RWClassicWString& name, DbNode* node);
    size_t size() const { return count_; }

   private:
    friend class DbDisplayNamesToNodeListsMap;
    struct Region;
    std::vector<Region> regions_;
    std::vector<void*> blocks_;  // the memory of the regions' chunks
    char* blockAt_ = nullptr;
    char* blockEnd_ = nullptr;
    size_t count_ = 0;
    uint32_t chunk_;
    bool emptyName_ = false;
  };
  // Whether renameNode of a node from the empty name to another now only
  // notes the entry (in bulk, no entry bearing the empty name).
  bool notesFirstNamings() const { return bulk_ && !hasEmptyName_ && !pendingEmptyName_; }
  // In bulk: the entries of `notes`, which is empty afterwards, after those
  // noted so far.
  void addNotes(Notes& notes);

  // The hash the index files `name` under (never 0; equal texts hash equal
  // whatever their units' width). Its top bits pick the name's home in a
  // table of any size and its region in a large bulk.
  static uint32_t hashOf(const RWClassicWString& name);

 private:
  struct List;
  // The text kept in a slot: `units` units of the name, each below 256.
  static constexpr size_t kTextUnits = 11;
  static constexpr uint8_t kWholeName = 0x80;  // in `meta`: the units are the whole name
  // A name as its slot begins, as two words: its hash, and for a name kept
  // whole its length and units (those past it 0); for any other name, 0s.
  // Two names kept whole are the same name when their keys are equal.
  struct Key {
    uint64_t front = 0;  // the hash, the meta byte (kWholeName | the number of units; 0: not kept), 3 units
    uint64_t back = 0;   // the other 8 units
    uint32_t hash() const { return static_cast<uint32_t>(front); }
    uint8_t meta() const { return static_cast<uint8_t>(front >> 32); }
    bool whole() const { return meta() & kWholeName; }
    bool isEmptyName() const { return meta() == kWholeName; }
  };
  static Key keyOf(const RWClassicWString& name);
  // keyOf of a text stored a byte a unit, `n` units at `p`.
  static Key keyOfBytes(const unsigned char* p, size_t n);
  static Key keyOfWide(const RWClassicWString& name);
  // 24 bytes, beginning with the name's Key. A name kept whole lies in
  // `head` and `tail.rest`; any other is held in `tail.name` (sharing the
  // node's text block). Moved bitwise: a held name goes along with its
  // bytes, and the slot it left is zeroed or its memory dropped unvisited.
  struct Slot {
    Slot() {}  // free: every byte 0
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() = default;  // a held name is let go of by the index (clear, releaseName)
    bool whole() const { return meta & kWholeName; }
    // Makes raw memory (or a free slot) hold `name`, of key `k`, and `nodes`.
    void fill(const Key& k, const RWClassicWString& name, uintptr_t nodes);
    // The name (made from the text of one kept whole).
    RWClassicWString name() const;
    // Lets go of a held name; the bytes are left as they are.
    void releaseName() {
      if (hash && !whole()) tail.name.~RWClassicWString();
    }
    // The first and the last 8 bytes of the key.
    uint64_t front() const;
    uint64_t back() const;

    uint32_t hash = 0;  // 0: the slot is free
    uint8_t meta = 0;   // as Key::meta()
    unsigned char head[3] = {};
    union Tail {
      Tail() : rest{} {}
      ~Tail() {}
      unsigned char rest[8];
      RWClassicWString name;
    } tail;
    uintptr_t nodes = 0;  // a DbNode* (low bit 0), or a List* | 1
  };
  // Moves `from` into `to`, whose name is let go of already; `from` is free after.
  static void relocate(Slot& to, Slot& from);
  static bool isList(uintptr_t v) { return v & 1; }
  static List* asList(uintptr_t v) { return reinterpret_cast<List*>(v & ~uintptr_t{1}); }
  static DbNode* asNode(uintptr_t v) { return reinterpret_cast<DbNode*>(v); }
  template <class F>
  static void forEachNode(uintptr_t v, F f);
  static void freeNodes(uintptr_t v);

  // The table is kept at most this many eighths full: a probe mostly stays
  // within a cache line or two (the hash in each slot rejects another name
  // without leaving it), also for names not there.
  static constexpr size_t kFullEighths = 7;
  bool tooFull(size_t names) const { return names * 8 > size_ * kFullEighths; }
  size_t home(uint32_t hash) const { return static_cast<size_t>((uint64_t{hash} * size_) >> 32); }
  size_t next(size_t i) const { return i + 1 == size_ ? 0 : i + 1; }
  // Index of the slot holding `name`, of key `k`, or of the free slot where
  // it would go.
  size_t find(const RWClassicWString& name, const Key& k) const;
  void grow();
  // Moves every name into a table of `size` slots, made on up to threads_
  // threads, on huge pages where asked and offered.
  void rehash(size_t size, bool hugePages);
  void eraseSlot(size_t i);
  // insertNode with the name's key known (the name itself is only read
  // where it is not kept whole).
  void insertKeyed(const RWClassicWString& name, DbNode* node, const Key& k);
  // What putting entries in adds to the index's counts (kept apart where
  // regions go in side by side).
  struct Added {
    size_t names = 0, entries = 0;
    bool emptyName = false, held = false;
  };
  void addCounts(const Added& added);
  // Adds `node` to the nodes of slot `s`, which holds a name already.
  static void addNode(Slot& s, DbNode* node, Added& added);
  // Puts the noted entry `p` in, without growing the table: found by its
  // own key, and where its name is new the table's slot takes `p`'s bytes
  // (a held name is not copied); else `p`'s held name is let go of. Either
  // way `p`'s memory is to be dropped unvisited. Where `Bounded`, probes
  // slots before `end` only: false, and `p` untouched, when the probe
  // reaches `end` before the name's slot or a free one.
  template <bool Bounded>
  bool putNoted(Slot& p, size_t end, Added& added);
  // Puts the entries noted by region in, region by region.
  void insertRegions();

  // Puts the noted entries in (a no-op when none): the index's contents
  // are the same before and after, so const members call it too.
  void flush() const {
    if (pendingCount_) const_cast<DbDisplayNamesToNodeListsMap*>(this)->insertPending();
  }
  void insertPending();
  // Notes an entry in bulk: a slot of its own at the end of the noted ones.
  void notePending(const Key& k, const RWClassicWString& name, DbNode* node);
  Slot* notePendingSlow(uint32_t hash);
  // Lets the noted entries go unput (their held names too).
  void dropPending();
  // Noted entries lie in chunks in the order noted, of up to kPendingChunk
  // slots; in a large bulk, from kRegionFrom entries on (or from the first
  // full chunk on where that many are expected), by region, in chunks of
  // kRegionChunk slots. Each chunk is made as the one before fills, cut
  // from blocks of memory shared by the chunks: none is moved or copied as
  // more come, and only the slots used are touched.
  static constexpr size_t kPendingChunk = size_t{1} << 14;
  static constexpr size_t kRegionFrom = size_t{1} << 18;
  static constexpr unsigned kRegionBits = 8;
  static constexpr size_t kRegionChunk = 1024;
  // A region's noted entries (or those in order): its chunks, the last
  // filled up to `at`, the others to their `fill`.
  struct PendingChunk {
    Slot* slots;
    uint32_t fill, capacity;
  };
  // Blocks the chunks are cut from.
  struct Blocks {
    std::vector<void*>& list;
    char*& at;
    char*& end;
    Slot* cut(size_t slots);
  };
  struct PendingRegion {
    std::vector<PendingChunk> chunks;
    Slot* at = nullptr;
    Slot* end = nullptr;
    // Notes an entry at the end, in a chunk of `capacity` slots when the last is full.
    Slot* add(uint32_t capacity, Blocks blocks) {
      if (at == end) newChunk(capacity, blocks);
      return at++;
    }
    void newChunk(uint32_t capacity, Blocks blocks);
    // Records the last chunk's fill (before the chunks are read).
    void settle() {
      if (!chunks.empty()) chunks.back().fill = static_cast<uint32_t>(at - chunks.back().slots);
    }
    // Appends `from`'s chunks (settled, as this one is), which it forgets.
    void append(PendingRegion& from);
    void drop();  // lets the noted entries' held names go; the chunks are forgotten
  };
  static void freeBlocks(std::vector<void*>& blocks);
  Blocks blocks() { return Blocks{blocks_, blockAt_, blockEnd_}; }
  PendingRegion inOrder_;                      // noted in order
  std::vector<PendingRegion> pendingRegions_;  // 1 << kRegionBits once noted by region
  std::vector<void*> blocks_;                  // the memory of the noted entries' chunks
  char* blockAt_ = nullptr;
  char* blockEnd_ = nullptr;
  size_t pendingCount_ = 0;
  size_t expected_ = 0;    // entries the bulk expects
  unsigned threads_ = 1;   // a large bulk goes in on up to this many

  // The table: size_ slots, made and freed by Table.
  struct Table;
  Slot* slots_ = nullptr;
  size_t size_ = 0;
  size_t used_ = 0;
  bool hasEmptyName_ = false;  // some slot holds the empty name
  bool anyHeld_ = false;       // some slot has held a name's block or a list since the last clear
  size_t entries_ = 0;
  bool bulk_ = false;
  bool pendingEmptyName_ = false;  // some noted entry has the empty name
};

#endif
