#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include <kestrelmodel/host/Idx/IdxParallel.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

// Two or more nodes of one name. Past kIndexAt nodes the position of each is
// kept too, so that taking one out does not search the list.
struct DbDisplayNamesToNodeListsMap::List {
  static constexpr size_t kIndexAt = 32;
  std::vector<DbNode*> nodes;
  std::unordered_map<const DbNode*, size_t> pos;  // filled once nodes.size() > kIndexAt

  size_t indexOf(const DbNode* n) const {
    if (!pos.empty()) {
      auto it = pos.find(n);
      return it == pos.end() ? SIZE_MAX : it->second;
    }
    for (size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i] == n) return i;
    return SIZE_MAX;
  }
  void add(DbNode* n) {
    nodes.push_back(n);
    if (!pos.empty()) pos.emplace(n, nodes.size() - 1);
    else if (nodes.size() > kIndexAt)
      for (size_t i = 0; i < nodes.size(); ++i) pos.emplace(nodes[i], i);
  }
  void removeAt(size_t i) {
    DbNode* gone = nodes[i];
    nodes[i] = nodes.back();
    nodes.pop_back();
    if (!pos.empty()) {
      pos.erase(gone);
      if (i < nodes.size()) pos[nodes[i]] = i;
    }
  }
};

// Makes and frees tables. Small ones come from the heap, their slots made
// in place; from a few huge pages on, zeroed by the system (a free slot is
// every byte 0), aligned to huge pages and lying on them where the maker
// asks and the system offers them, their pages made in a few calls on up
// to `threads` threads rather than faulted in one by one (a first read of
// a page not yet written maps the zero page, and the write after faults
// again).
struct DbDisplayNamesToNodeListsMap::Table {
  static_assert(sizeof(Slot) == 24, "a hash, a name kept whole or held, the nodes");
  static constexpr size_t kHuge = size_t{2} << 20;
  // Growth does not ask for huge pages: it makes tables of every size in
  // turn, and a huge page's first touch costs more.
  static bool large(size_t size) { return size * sizeof(Slot) >= 2 * kHuge; }
  static Slot* make(size_t size, unsigned threads, bool hugePages) {
    const size_t bytes = size * sizeof(Slot);
    if (!large(size)) {
      Slot* slots = static_cast<Slot*>(::operator new(bytes, std::align_val_t{64}));
      for (size_t i = 0; i < size; ++i) new (slots + i) Slot;
      return slots;
    }
    // The block the heap gave is noted just before the aligned table.
    void* raw = std::calloc(1, bytes + kHuge + sizeof(void*));
    if (!raw) throw std::bad_alloc();
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kHuge - 1) & ~(kHuge - 1);
    char* memory = reinterpret_cast<char*>(at);
    std::memcpy(memory - sizeof(void*), &raw, sizeof raw);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (hugePages) (void)madvise(memory, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    const size_t pages = (bytes + kHuge - 1) / kHuge;
    idxparallel::forRanges(threads, pages, 4, [memory, bytes](size_t begin, size_t end) {
      char* from = memory + begin * kHuge;
      const size_t n = std::min(end * kHuge, bytes) - begin * kHuge;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
      if (madvise(from, n, MADV_POPULATE_WRITE) == 0) return;
#endif
      std::memset(from, 0, n);  // made by writing to them
    });
    return reinterpret_cast<Slot*>(memory);
  }
  // The slots' names and lists must have been let go of (their bytes are
  // not looked at again).
  static void free(Slot* slots, size_t size) {
    if (!slots) return;
    if (!large(size)) {
      ::operator delete(slots, std::align_val_t{64});
      return;
    }
    void* raw;
    std::memcpy(&raw, reinterpret_cast<char*>(slots) - sizeof(void*), sizeof raw);
    std::free(raw);
  }
};

namespace {

uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t load32(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// The two halves of the product, folded.
uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}
constexpr uint64_t kSeed0 = 0xA0761D6478BD642Full, kSeed1 = 0xE7037ED1A0B428DBull, kSeed2 = 0x8EBC6AF09C88C6E3ull;

// The hash of `n` byte units from the words read of them (see hashBytes).
uint32_t finishHash(uint64_t a, uint64_t b, uint64_t seed, size_t n) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a ^ kSeed1) * (b ^ seed);
  const uint32_t h = static_cast<uint32_t>(mix(static_cast<uint64_t>(r) ^ kSeed2 ^ n, static_cast<uint64_t>(r >> 64) ^ kSeed1));
  return h ? h : 1;
}

// Hash of `n` byte units: a word or two read at once and mixed by a
// multiplication or two, where the string's own hash takes one a unit. Up
// to 16 units, the first and the last 8 (4 below 8; the first, middle and
// last below 4) are read.
uint32_t hashBytes(const unsigned char* p, size_t n) {
  uint64_t a, b, seed = kSeed0 ^ n;
  if (n <= 16) {
    if (n >= 8) {
      a = load64(p);
      b = load64(p + n - 8);
    } else if (n >= 4) {
      a = load32(p);
      b = load32(p + n - 4);
    } else {
      a = n ? (uint64_t{p[0]} << 16) | (uint64_t{p[n >> 1]} << 8) | p[n - 1] : 0;
      b = 0;
    }
  } else {
    size_t left = n;
    for (const unsigned char* q = p; left > 16; q += 16, left -= 16) seed = mix(load64(q) ^ kSeed1, load64(q + 8) ^ seed);
    a = load64(p + n - 16);
    b = load64(p + n - 8);
  }
  return finishHash(a, b, seed, n);
}

}  // namespace

// The members a put or a probe calls for each entry are inline: the
// library's own exported members are otherwise called through its symbol
// table, a call each.
inline DbDisplayNamesToNodeListsMap::Key DbDisplayNamesToNodeListsMap::keyOf(const RWClassicWString& name) {
  const size_t n = name.length();
  if (!n) return keyOfBytes(nullptr, 0);
  if (const unsigned char* p = name.byteUnits()) return keyOfBytes(p, n);
  return keyOfWide(name);
}

inline DbDisplayNamesToNodeListsMap::Key DbDisplayNamesToNodeListsMap::keyOfBytes(const unsigned char* p, size_t n) {
  static_assert(std::endian::native == std::endian::little, "a slot's words hold its bytes in order");
  Key k;
  if (n > kTextUnits) {
    k.front = hashBytes(p, n);
    return k;
  }
  // The units as a number, unit i in byte i, from the words the hash reads
  // of them, and the hash (made in registers: pieces stored apart and read
  // back as a whole would wait for the stores).
  uint64_t units, rest = 0;  // units 0-7; 8-10
  uint32_t hash;
  if (n >= 8) {
    units = load64(p);
    const uint64_t last = load64(p + n - 8);
    if (n > 8) rest = last >> (8 * (16 - n));
    hash = finishHash(units, last, kSeed0 ^ n, n);
  } else if (n >= 4) {
    const uint32_t first = load32(p), last = load32(p + n - 4);
    units = first | (uint64_t{last} << (8 * (n - 4)));
    hash = finishHash(first, last, kSeed0 ^ n, n);
  } else {
    units = n ? p[0] | (uint64_t{p[n >> 1]} << (8 * (n >> 1))) | (uint64_t{p[n - 1]} << (8 * (n - 1))) : 0;
    hash = hashBytes(p, n);
  }
  const uint64_t meta = kWholeName | n;
  k.front = hash | (meta << 32) | (units << 40);
  k.back = (units >> 24) | (rest << 40);
  return k;
}

inline DbDisplayNamesToNodeListsMap::Key DbDisplayNamesToNodeListsMap::keyOfWide(const RWClassicWString& name) {
  // A text of units below 256 kept in wider units hashes and is kept as
  // the same text stored a byte a unit.
  const size_t n = name.length();
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    const auto u = static_cast<uint32_t>(name[i]);
    if (u > 0xFF) {
      Key k;
      const auto h = static_cast<uint32_t>(mix(name.hash() ^ kSeed2, kSeed1));
      k.front = h ? h : 1;
      return k;
    }
    bytes[i] = static_cast<char>(u);
  }
  return keyOfBytes(reinterpret_cast<const unsigned char*>(bytes.data()), n);
}

uint32_t DbDisplayNamesToNodeListsMap::hashOf(const RWClassicWString& name) { return keyOf(name).hash(); }

inline uint64_t DbDisplayNamesToNodeListsMap::Slot::front() const { return load64(reinterpret_cast<const unsigned char*>(this)); }

inline uint64_t DbDisplayNamesToNodeListsMap::Slot::back() const { return load64(reinterpret_cast<const unsigned char*>(this) + 8); }

inline void DbDisplayNamesToNodeListsMap::Slot::fill(const Key& k, const RWClassicWString& name, uintptr_t v) {
  static_assert(sizeof(Key) == 16 && offsetof(Slot, tail) == 8 && offsetof(Slot, nodes) == 16,
                "a slot begins with its name's key");
  std::memcpy(static_cast<void*>(this), &k.front, sizeof k.front);
  std::memcpy(reinterpret_cast<unsigned char*>(this) + sizeof k.front, &k.back, sizeof k.back);
  if (!k.whole()) new (&tail.name) RWClassicWString(name);
  nodes = v;
}

RWClassicWString DbDisplayNamesToNodeListsMap::Slot::name() const {
  if (!whole()) return hash ? tail.name : RWClassicWString();
  unsigned char units[sizeof head + sizeof tail.rest];
  std::memcpy(units, head, sizeof head);
  std::memcpy(units + sizeof head, tail.rest, sizeof tail.rest);
  wchar_t wide[kTextUnits];
  const size_t n = meta & ~kWholeName;
  for (size_t i = 0; i < n; ++i) wide[i] = units[i];
  return RWClassicWString(std::wstring_view(wide, n));
}

inline void DbDisplayNamesToNodeListsMap::relocate(Slot& to, Slot& from) {
  std::memcpy(static_cast<void*>(&to), &from, sizeof(Slot));
  std::memset(static_cast<void*>(&from), 0, sizeof(Slot));
}

template <class F>
void DbDisplayNamesToNodeListsMap::forEachNode(uintptr_t v, F f) {
  if (!v) return;
  if (!isList(v)) { f(asNode(v)); return; }
  for (DbNode* n : asList(v)->nodes) f(n);
}

void DbDisplayNamesToNodeListsMap::freeNodes(uintptr_t v) {
  if (isList(v)) delete asList(v);
}

DbDisplayNamesToNodeListsMap::~DbDisplayNamesToNodeListsMap() { clear(); }

void DbDisplayNamesToNodeListsMap::forEach(const std::function<void(const RWClassicWString&, DbNode*)>& f) const {
  flush();
  for (size_t i = 0; i < size_; ++i) {
    const Slot& s = slots_[i];
    if (!s.nodes) continue;
    const RWClassicWString name = s.name();
    forEachNode(s.nodes, [&](DbNode* n) { f(name, n); });
  }
}

void DbDisplayNamesToNodeListsMap::clear() {
  dropPending();
  // Only names held by their block and lists of nodes need letting go of;
  // the table itself goes whole, unwritten. Where every name is kept whole
  // in its slot and none is borne by two nodes, the slots are not visited.
  if (anyHeld_) {
    // The held names' blocks lie in no order of the slots': each is fetched
    // a few slots ahead of its release (a database closing drops them all).
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < size_; ++i) {
      if (i + kAhead < size_) {
        const Slot& ahead = slots_[i + kAhead];
        if (ahead.hash && !ahead.whole()) __builtin_prefetch(ahead.tail.name.block(), 1);
      }
      Slot& s = slots_[i];
      freeNodes(s.nodes);
      if (s.hash && !s.whole()) s.tail.name.~RWClassicWString();
    }
  }
  Table::free(slots_, size_);
  anyHeld_ = false;
  slots_ = nullptr;
  size_ = 0;
  used_ = entries_ = 0;
  hasEmptyName_ = false;
}

inline size_t DbDisplayNamesToNodeListsMap::find(const RWClassicWString& name, const Key& k) const {
  // The first word of each slot (hash, length, units) rejects the other
  // names there; for a name kept whole the second confirms it in the slot.
  for (size_t i = home(k.hash());; i = next(i)) {
    const Slot& s = slots_[i];
    if (s.front() == k.front) {
      if (k.whole() ? s.back() == k.back : s.tail.name == name) return i;
    } else if (!s.hash) {
      return i;
    }
  }
}

void DbDisplayNamesToNodeListsMap::grow() { rehash(size_ ? size_ * 2 : 16, false); }

void DbDisplayNamesToNodeListsMap::reserve(size_t names, unsigned threads, bool hugePages) {
  const size_t size = std::max<size_t>(16, names * 8 / kFullEighths + 1);
  threads_ = std::max(threads, 1u);
  if (size > size_) rehash(size, hugePages);
}

void DbDisplayNamesToNodeListsMap::rehash(size_t size, bool hugePages) {
  Slot* old = slots_;
  const size_t oldSize = size_;
  slots_ = Table::make(size, threads_, hugePages);
  size_ = size;
  // The names are all distinct: each goes to the first free slot from its
  // home; the old table goes unvisited.
  for (size_t j = 0; j < oldSize; ++j) {
    const Slot& from = old[j];
    if (!from.hash) continue;
    size_t i = home(from.hash);
    while (slots_[i].hash) i = next(i);
    std::memcpy(static_cast<void*>(&slots_[i]), &from, sizeof(Slot));
  }
  Table::free(old, oldSize);
}

void DbDisplayNamesToNodeListsMap::insertNode(const RWClassicWString& name, DbNode* node) {
  const Key k = keyOf(name);
  if (bulk_ && node) {
    notePending(k, name, node);
    if (k.isEmptyName()) pendingEmptyName_ = true;
    return;
  }
  insertKeyed(name, node, k);
}

DbDisplayNamesToNodeListsMap::Slot* DbDisplayNamesToNodeListsMap::Blocks::cut(size_t slots) {
  const size_t bytes = slots * sizeof(Slot);
  if (static_cast<size_t>(end - at) < bytes) {
    // Blocks grow with the entries noted, from a few pages to a few MiB.
    size_t size = size_t{64} << 10;
    for (size_t i = 0; i < list.size() && size < (size_t{4} << 20); ++i) size *= 2;
    size = std::max(size, bytes);
    list.reserve(list.size() + 1);
    at = static_cast<char*>(std::malloc(size));
    if (!at) throw std::bad_alloc();
    end = at + size;
    list.push_back(at);
  }
  Slot* s = reinterpret_cast<Slot*>(at);
  at += bytes;
  return s;
}

void DbDisplayNamesToNodeListsMap::freeBlocks(std::vector<void*>& blocks) {
  for (void* b : blocks) std::free(b);
  blocks.clear();
}

void DbDisplayNamesToNodeListsMap::PendingRegion::newChunk(uint32_t capacity, Blocks blocks) {
  settle();
  if (chunks.empty()) chunks.reserve(4);
  at = blocks.cut(capacity);
  end = at + capacity;
  chunks.push_back(PendingChunk{at, 0, capacity});
}

void DbDisplayNamesToNodeListsMap::PendingRegion::append(PendingRegion& from) {
  if (from.chunks.empty()) return;
  chunks.insert(chunks.end(), from.chunks.begin(), from.chunks.end());
  // Entries noted after go after `from`'s, in its last chunk first.
  at = from.at;
  end = from.end;
  from.chunks.clear();
  from.at = from.end = nullptr;
}

void DbDisplayNamesToNodeListsMap::PendingRegion::drop() {
  settle();
  for (PendingChunk& c : chunks)
    for (uint32_t i = 0; i < c.fill; ++i) c.slots[i].releaseName();
  chunks.clear();
  at = end = nullptr;
}

inline void DbDisplayNamesToNodeListsMap::notePending(const Key& k, const RWClassicWString& name, DbNode* node) {
  Slot* at;
  if (!pendingRegions_.empty()) at = pendingRegions_[k.hash() >> (32 - kRegionBits)].add(kRegionChunk, blocks());
  else if (inOrder_.at != inOrder_.end) at = inOrder_.at++;
  else at = notePendingSlow(k.hash());
  at->fill(k, name, reinterpret_cast<uintptr_t>(node));
  ++pendingCount_;
}

DbDisplayNamesToNodeListsMap::Slot* DbDisplayNamesToNodeListsMap::notePendingSlow(uint32_t hash) {
  // Regions pay where the table outgrows the caches: from the first full
  // chunk on where the bulk expects that many entries, else from kRegionFrom.
  if (pendingCount_ >= kPendingChunk && (pendingCount_ >= kRegionFrom || expected_ >= kRegionFrom)) {
    inOrder_.settle();
    pendingRegions_.resize(size_t{1} << kRegionBits);
    const size_t chunks = expected_ > pendingCount_ ? (expected_ - pendingCount_) / kRegionChunk / pendingRegions_.size() + 2 : 1;
    for (PendingRegion& r : pendingRegions_) r.chunks.reserve(chunks);
    return pendingRegions_[hash >> (32 - kRegionBits)].add(kRegionChunk, blocks());
  }
  // Chunks in order as large as the entries so far, or as those expected.
  const size_t want = std::max(pendingCount_, expected_ > pendingCount_ ? expected_ - pendingCount_ : 0);
  inOrder_.newChunk(static_cast<uint32_t>(std::clamp<size_t>(want, 64, kPendingChunk)), blocks());
  return inOrder_.at++;
}

struct DbDisplayNamesToNodeListsMap::Notes::Region : DbDisplayNamesToNodeListsMap::PendingRegion {};

DbDisplayNamesToNodeListsMap::Notes::Notes(size_t expected)
    // About a quarter more than a region's share, so that most regions need one chunk.
    : chunk_(static_cast<uint32_t>(std::clamp<size_t>((expected >> kRegionBits) + (expected >> (kRegionBits + 2)) + 16,
                                                      16, kRegionChunk))) {}

DbDisplayNamesToNodeListsMap::Notes::Notes(Notes&& o) noexcept
    : regions_(std::move(o.regions_)),
      blocks_(std::move(o.blocks_)),
      blockAt_(o.blockAt_),
      blockEnd_(o.blockEnd_),
      count_(o.count_),
      chunk_(o.chunk_),
      emptyName_(o.emptyName_) {
  o.regions_.clear();
  o.blocks_.clear();
  o.blockAt_ = o.blockEnd_ = nullptr;
  o.count_ = 0;
  o.emptyName_ = false;
}

DbDisplayNamesToNodeListsMap::Notes::~Notes() {
  for (Region& r : regions_) r.drop();
  freeBlocks(blocks_);
}

void DbDisplayNamesToNodeListsMap::Notes::note(const RWClassicWString& name, DbNode* node) {
  assert(node && (reinterpret_cast<uintptr_t>(node) & 1) == 0);
  if (!node) return;
  if (regions_.empty()) regions_.resize(size_t{1} << kRegionBits);
  const Key k = keyOf(name);
  Slot* at = regions_[k.hash() >> (32 - kRegionBits)].add(chunk_, Blocks{blocks_, blockAt_, blockEnd_});
  at->fill(k, name, reinterpret_cast<uintptr_t>(node));
  if (k.isEmptyName()) emptyName_ = true;
  ++count_;
}

void DbDisplayNamesToNodeListsMap::addNotes(Notes& notes) {
  assert(bulk_);
  if (!notes.count_) return;
  if (pendingRegions_.empty()) {
    // From here on, as in a large bulk, entries are noted by region.
    inOrder_.settle();
    pendingRegions_.resize(size_t{1} << kRegionBits);
  }
  for (size_t r = 0; r < notes.regions_.size(); ++r) {
    pendingRegions_[r].settle();
    notes.regions_[r].settle();
    pendingRegions_[r].append(notes.regions_[r]);
  }
  blocks_.insert(blocks_.end(), notes.blocks_.begin(), notes.blocks_.end());
  notes.blocks_.clear();
  notes.blockAt_ = notes.blockEnd_ = nullptr;
  pendingCount_ += notes.count_;
  pendingEmptyName_ = pendingEmptyName_ || notes.emptyName_;
  notes.count_ = 0;
  notes.emptyName_ = false;
}

void DbDisplayNamesToNodeListsMap::dropPending() {
  inOrder_.drop();
  for (PendingRegion& r : pendingRegions_) r.drop();
  pendingRegions_.clear();
  freeBlocks(blocks_);
  blockAt_ = blockEnd_ = nullptr;
  pendingCount_ = 0;
  pendingEmptyName_ = false;
}

namespace {
// Far enough ahead for the fetch of a slot to arrive, near enough for it
// to stay cached.
constexpr size_t kAhead = 16;
// Entries a thread of a bulk by region puts in at least.
constexpr size_t kEntriesPerThread = size_t{1} << 14;
}  // namespace

void DbDisplayNamesToNodeListsMap::insertPending() {
  const size_t count = pendingCount_;
  pendingCount_ = 0;
  pendingEmptyName_ = false;
  reserve(used_ + count, threads_);  // no growth while the batch goes in
  inOrder_.settle();
  Added added;
  for (const PendingChunk& c : inOrder_.chunks) {
    Slot* chunk = c.slots;
    const size_t n = c.fill;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) __builtin_prefetch(&slots_[home(chunk[i + kAhead].hash)], 1);
      putNoted<false>(chunk[i], SIZE_MAX, added);
    }
  }
  inOrder_.chunks.clear();
  inOrder_.at = inOrder_.end = nullptr;
  addCounts(added);
  if (!pendingRegions_.empty()) insertRegions();
  // Every noted entry is in, its bytes taken or its name let go of.
  freeBlocks(blocks_);
  blockAt_ = blockEnd_ = nullptr;
}

void DbDisplayNamesToNodeListsMap::insertRegions() {
  std::vector<PendingRegion> regions;
  regions.swap(pendingRegions_);
  size_t count = 0;
  for (PendingRegion& r : regions) {
    r.settle();
    for (const PendingChunk& c : r.chunks) count += c.fill;
  }
  // Puts the entries of regions [r0, r1) in, probing before `end` only
  // where Bounded; calls later(slot) for each whose probe reached it.
  auto put = [&]<bool Bounded>(size_t r0, size_t r1, size_t end, Added& added, auto later) {
    for (size_t r = r0; r < r1; ++r) {
      for (const PendingChunk& c : regions[r].chunks) {
        Slot* chunk = c.slots;
        const size_t n = c.fill;
        for (size_t i = 0; i < n; ++i) {
          if (i + kAhead < n) __builtin_prefetch(&slots_[home(chunk[i + kAhead].hash)], 1);
          if (!putNoted<Bounded>(chunk[i], end, added)) later(chunk + i);
        }
      }
    }
  };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(threads_, count / kEntriesPerThread));
  Added added;
  if (threads <= 1) {
    put.template operator()<false>(0, regions.size(), SIZE_MAX, added, [](Slot*) {});
  } else {
    // Runs of regions side by side, each thread writing its own run's
    // slots only; an entry whose probe would leave its run goes in after.
    struct Run {
      Added added;
      std::vector<Slot*> later;
    };
    std::vector<Run> runs(regions.size());  // by the run's first region
    const unsigned shift = 32 - kRegionBits;
    idxparallel::forRanges(threads, regions.size(), 1, [&](size_t r0, size_t r1) {
      Run& run = runs[r0];
      const size_t end = r1 == regions.size() ? size_ : home(static_cast<uint32_t>(r1 << shift));
      put.template operator()<true>(r0, r1, end, run.added, [&run](Slot* p) { run.later.push_back(p); });
    });
    for (Run& run : runs) {
      addCounts(run.added);
      for (Slot* p : run.later) putNoted<false>(*p, SIZE_MAX, added);
    }
  }
  addCounts(added);
}

void DbDisplayNamesToNodeListsMap::addCounts(const Added& added) {
  used_ += added.names;
  entries_ += added.entries;
  hasEmptyName_ = hasEmptyName_ || added.emptyName;
  anyHeld_ = anyHeld_ || added.held;
}

template <bool Bounded>
bool DbDisplayNamesToNodeListsMap::putNoted(Slot& p, size_t end, Added& added) {
  assert(p.nodes && !isList(p.nodes));
  Slot* const slots = slots_;
  const size_t stop = Bounded ? end : size_;  // a bounded probe's end lies at or before the table's
  const uint64_t front = p.front(), back = p.back();
  const bool whole = p.whole();
  size_t i = home(p.hash);
  if (Bounded && i == end) return false;
  for (;;) {
    Slot& s = slots[i];
    if (s.front() == front && (whole ? s.back() == back : s.tail.name == p.tail.name)) break;
    if (!s.hash) {
      if (p.meta == kWholeName) added.emptyName = true;
      if (!whole) added.held = true;
      std::memcpy(static_cast<void*>(&s), &p, sizeof(Slot));
      ++added.names;
      ++added.entries;
      return true;
    }
    if (++i == stop) {
      if constexpr (Bounded) return false;
      i = 0;
    }
  }
  p.releaseName();
  addNode(slots[i], asNode(p.nodes), added);
  return true;
}

void DbDisplayNamesToNodeListsMap::insertKeyed(const RWClassicWString& name, DbNode* node, const Key& k) {
  assert(node && (reinterpret_cast<uintptr_t>(node) & 1) == 0);
  if (!node) return;
  if (tooFull(used_ + 1)) grow();
  Slot& s = slots_[find(name, k)];
  if (!s.nodes) {
    if (k.isEmptyName()) hasEmptyName_ = true;
    if (!k.whole()) anyHeld_ = true;
    s.fill(k, name, reinterpret_cast<uintptr_t>(node));
    ++used_;
    ++entries_;
    return;
  }
  Added added;
  addNode(s, node, added);
  addCounts(added);
}

void DbDisplayNamesToNodeListsMap::addNode(Slot& s, DbNode* node, Added& added) {
  if (!isList(s.nodes)) {
    DbNode* one = asNode(s.nodes);
    if (one == node) return;
    auto* l = new List;
    added.held = true;
    l->nodes.reserve(4);
    l->add(one);
    l->add(node);
    s.nodes = reinterpret_cast<uintptr_t>(l) | 1;
    ++added.entries;
    return;
  }
  List* l = asList(s.nodes);
  if (l->indexOf(node) != SIZE_MAX) return;
  l->add(node);
  ++added.entries;
}

void DbDisplayNamesToNodeListsMap::eraseSlot(size_t i) {
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  if (slots_[i].meta == kWholeName) hasEmptyName_ = false;
  slots_[i].releaseName();
  std::memset(static_cast<void*>(&slots_[i]), 0, sizeof(Slot));
  for (size_t j = next(i); slots_[j].hash; j = next(j)) {
    const size_t h = home(slots_[j].hash);
    // Move j back to i when i lies on j's probe path (cyclically in [home, j)).
    const bool onPath = i <= j ? (h <= i || h > j) : (h <= i && h > j);
    if (onPath) {
      relocate(slots_[i], slots_[j]);
      i = j;
    }
  }
  --used_;
}

bool DbDisplayNamesToNodeListsMap::removeNode(const RWClassicWString& name, DbNode* node) {
  flush();
  if (!size_) return false;
  const Key k = keyOf(name);
  // A new object's first naming renames it from the empty name, which is
  // mostly nowhere in the index: no probe for it then.
  if (!hasEmptyName_ && k.isEmptyName()) return false;
  size_t i = find(name, k);
  Slot& s = slots_[i];
  if (!s.nodes) return false;
  if (!isList(s.nodes)) {
    if (asNode(s.nodes) != node) return false;
    eraseSlot(i);
    --entries_;
    return true;
  }
  List* l = asList(s.nodes);
  size_t at = l->indexOf(node);
  if (at == SIZE_MAX) return false;
  l->removeAt(at);
  --entries_;
  if (l->nodes.size() == 1) {
    s.nodes = reinterpret_cast<uintptr_t>(l->nodes[0]);
    delete l;
  }
  return true;
}

void DbDisplayNamesToNodeListsMap::renameNode(const RWClassicWString& oldName, DbNode* node,
                                              const RWClassicWString& newName) {
  // A first naming in bulk: no entry bears the empty name, so the node is
  // under none of the two names yet.
  if (bulk_ && !hasEmptyName_ && !pendingEmptyName_ && node && oldName.isNull()) {
    const Key k = keyOf(newName);
    if (!k.isEmptyName()) {
      notePending(k, newName, node);
      return;
    }
  }
  flush();
  if (oldName == newName && contains(newName, node)) return;
  // The new name's home is fetched while the old name is taken out.
  const Key k = keyOf(newName);
  if (size_) __builtin_prefetch(&slots_[home(k.hash())], 1);
  if (used_) removeNode(oldName, node);
  insertKeyed(newName, node, k);
}

std::vector<DbNode*> DbDisplayNamesToNodeListsMap::nodes(const RWClassicWString& name) const {
  flush();
  std::vector<DbNode*> v;
  if (!size_) return v;
  forEachNode(slots_[find(name, keyOf(name))].nodes, [&](DbNode* n) { v.push_back(n); });
  return v;
}

DbNode* DbDisplayNamesToNodeListsMap::firstNode(const RWClassicWString& name) const {
  flush();
  if (!size_) return nullptr;
  uintptr_t v = slots_[find(name, keyOf(name))].nodes;
  return !v ? nullptr : isList(v) ? asList(v)->nodes.front() : asNode(v);
}

size_t DbDisplayNamesToNodeListsMap::count(const RWClassicWString& name) const {
  flush();
  if (!size_) return 0;
  uintptr_t v = slots_[find(name, keyOf(name))].nodes;
  return !v ? 0 : isList(v) ? asList(v)->nodes.size() : 1;
}

bool DbDisplayNamesToNodeListsMap::contains(const RWClassicWString& name, const DbNode* node) const {
  flush();
  if (!size_) return false;
  uintptr_t v = slots_[find(name, keyOf(name))].nodes;
  if (!v) return false;
  if (!isList(v)) return asNode(v) == node;
  return asList(v)->indexOf(node) != SIZE_MAX;
}

size_t DbDisplayNamesToNodeListsMap::heapBytes() const {
  flush();
  size_t b = size_ * sizeof(Slot);
  for (size_t i = 0; i < size_; ++i) {
    const uintptr_t v = slots_[i].nodes;
    if (isList(v)) b += sizeof(List) + asList(v)->nodes.capacity() * sizeof(DbNode*) + asList(v)->pos.size() * 32;
  }
  return b;
}
