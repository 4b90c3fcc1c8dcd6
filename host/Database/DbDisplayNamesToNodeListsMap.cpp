#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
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

DbDisplayNamesToNodeListsMap::ShortText DbDisplayNamesToNodeListsMap::ShortText::of(const RWClassicWString& name) {
  ShortText t;
  const size_t n = name.length();
  if (n > kTextUnits) return t;
  if (const unsigned char* bytes = name.byteUnits()) {
    // Stored a byte a unit: the units as they are, without a copy of the text.
    std::memcpy(t.units, bytes, n);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const wchar_t u = name[i];
      if (static_cast<uint32_t>(u) > 0xFF) return ShortText();
      t.units[i] = static_cast<unsigned char>(u);
    }
  }
  t.meta = static_cast<uint8_t>(kWholeName | n);
  return t;
}

bool DbDisplayNamesToNodeListsMap::ShortText::operator==(const ShortText& o) const {
  return meta == o.meta && std::memcmp(units, o.units, meta & ~kWholeName) == 0;
}

DbDisplayNamesToNodeListsMap::Slot::Slot(uint32_t h, const ShortText& text, const RWClassicWString& name, DbNode* node)
    : hash(h), meta(text.meta), nodes(reinterpret_cast<uintptr_t>(node)) {
  // A name kept whole is held without a reference to its text block.
  std::memcpy(head, text.units, sizeof head);
  if (whole()) std::memcpy(tail.rest, text.units + sizeof head, sizeof tail.rest);
  else new (&tail.name) RWClassicWString(name);
}

void DbDisplayNamesToNodeListsMap::Slot::setName(const ShortText& text, const RWClassicWString& name) {
  clearName();
  meta = text.meta;
  if (whole()) {
    std::memcpy(head, text.units, sizeof head);
    std::memcpy(tail.rest, text.units + sizeof head, sizeof tail.rest);
  } else {
    new (&tail.name) RWClassicWString(name);
  }
}

DbDisplayNamesToNodeListsMap::ShortText DbDisplayNamesToNodeListsMap::Slot::text() const {
  ShortText t;
  t.meta = meta;
  std::memcpy(t.units, head, sizeof head);
  std::memcpy(t.units + sizeof head, tail.rest, sizeof tail.rest);
  return t;
}

RWClassicWString DbDisplayNamesToNodeListsMap::Slot::name() const {
  if (!whole()) return hash ? tail.name : RWClassicWString();
  const ShortText t = text();
  wchar_t units[kTextUnits];
  const size_t n = meta & ~kWholeName;
  for (size_t i = 0; i < n; ++i) units[i] = t.units[i];
  return RWClassicWString(std::wstring_view(units, n));
}

void DbDisplayNamesToNodeListsMap::Slot::clearName() {
  if (hash && !whole()) tail.name.~RWClassicWString();
  hash = 0;
  meta = 0;
  std::memset(tail.rest, 0, sizeof tail.rest);
}

void DbDisplayNamesToNodeListsMap::Slot::takeOver(Slot& from) {
  clearName();
  hash = from.hash;
  meta = from.meta;
  nodes = from.nodes;
  std::memcpy(head, from.head, sizeof head);
  if (whole()) std::memcpy(tail.rest, from.tail.rest, sizeof tail.rest);
  else new (&tail.name) RWClassicWString(std::move(from.tail.name));
  from.clearName();
  from.nodes = 0;
}

bool DbDisplayNamesToNodeListsMap::holds(const Slot& s, const RWClassicWString& name, ShortText& text,
                                         bool& textKnown) {
  if (!s.whole()) return (!textKnown || !text.whole()) && s.tail.name == name;
  // The whole name is in the slot: no visit to its text block. The name
  // asked for is put in the same form once, at the first slot of its hash.
  if (!textKnown) {
    text = ShortText::of(name);
    textKnown = true;
  }
  return s.text() == text;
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

size_t DbDisplayNamesToNodeListsMap::find(const RWClassicWString& name, uint32_t hash) const {
  // The hash in each slot rejects the other names there; the name's own
  // slot mostly confirms it from its short text, worked out when a slot of
  // its hash is met.
  ShortText text;
  bool textKnown = false;
  for (size_t i = home(hash);; i = next(i)) {
    const Slot& s = slots_[i];
    if (!s.hash) return i;
    if (s.hash == hash && holds(s, name, text, textKnown)) return i;
  }
}

size_t DbDisplayNamesToNodeListsMap::find(const RWClassicWString& name, uint32_t hash, const ShortText& text) const {
  ShortText known = text;
  bool textKnown = true;
  for (size_t i = home(hash);; i = next(i)) {
    const Slot& s = slots_[i];
    if (!s.hash) return i;
    if (s.hash == hash && holds(s, name, known, textKnown)) return i;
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
  // The names are all distinct: each goes to the first free slot from its home.
  for (size_t j = 0; j < oldSize; ++j) {
    Slot& from = old[j];
    if (!from.hash) continue;
    size_t i = home(from.hash);
    while (slots_[i].hash) i = next(i);
    slots_[i].takeOver(from);
  }
  Table::free(old, oldSize);
}

void DbDisplayNamesToNodeListsMap::insertNode(const RWClassicWString& name, DbNode* node) {
  const ShortText text = ShortText::of(name);
  if (bulk_ && node) {
    notePending(name, node, hashOf(name), text);
    if (name.isNull()) pendingEmptyName_ = true;
    return;
  }
  insertHashed(name, node, hashOf(name), text);
}

void DbDisplayNamesToNodeListsMap::notePending(const RWClassicWString& name, DbNode* node, uint32_t hash,
                                               const ShortText& text) {
  const size_t c = pendingCount_ / kPendingChunk;
  // Regions pay where the table outgrows the caches: from the first chunk
  // on where the bulk expects that many entries, else from kRegionFrom.
  const bool byRegion = !pendingRegions_.empty() ||
                        (c && c == pendingInOrder_.size() && (c * kPendingChunk >= kRegionFrom || expected_ >= kRegionFrom));
  Slot* at;
  if (byRegion) {
    at = noteByRegion(hash);
  } else {
    if (c == pendingInOrder_.size()) pendingInOrder_.push_back(static_cast<Slot*>(::operator new(kPendingChunk * sizeof(Slot))));
    at = pendingInOrder_[c] + pendingCount_ % kPendingChunk;
  }
  new (at) Slot(hash, text, name, node);
  ++pendingCount_;
}

size_t DbDisplayNamesToNodeListsMap::pendingInOrder() const {
  return pendingRegions_.empty() ? pendingCount_ : inOrderCount_;
}

DbDisplayNamesToNodeListsMap::Slot* DbDisplayNamesToNodeListsMap::noteByRegion(uint32_t hash) {
  if (pendingRegions_.empty()) {
    inOrderCount_ = pendingCount_;
    pendingRegions_.resize(size_t{1} << kRegionBits);
    const size_t chunks = expected_ > pendingCount_ ? (expected_ - pendingCount_) / kRegionChunk / pendingRegions_.size() + 2 : 1;
    for (PendingRegion& r : pendingRegions_) r.chunks.reserve(chunks);
  }
  return pendingRegions_[hash >> (32 - kRegionBits)].add(kRegionChunk);
}

DbDisplayNamesToNodeListsMap::Slot* DbDisplayNamesToNodeListsMap::PendingRegion::add(uint32_t capacity) {
  if (chunks.empty() || chunks.back().fill == chunks.back().capacity)
    chunks.push_back(PendingChunk{static_cast<Slot*>(::operator new(capacity * sizeof(Slot))), 0, capacity});
  PendingChunk& c = chunks.back();
  return c.slots + c.fill++;
}

void DbDisplayNamesToNodeListsMap::PendingRegion::drop() {
  for (PendingChunk& c : chunks) {
    for (uint32_t i = 0; i < c.fill; ++i) c.slots[i].clearName();
    ::operator delete(c.slots);
  }
  chunks.clear();
}

struct DbDisplayNamesToNodeListsMap::Notes::Region : DbDisplayNamesToNodeListsMap::PendingRegion {};

DbDisplayNamesToNodeListsMap::Notes::Notes(size_t expected)
    // About a quarter more than a region's share, so that most regions need one chunk.
    : chunk_(static_cast<uint32_t>(std::clamp<size_t>((expected >> kRegionBits) + (expected >> (kRegionBits + 2)) + 16,
                                                      16, kRegionChunk))) {}

DbDisplayNamesToNodeListsMap::Notes::Notes(Notes&& o) noexcept
    : regions_(std::move(o.regions_)), count_(o.count_), chunk_(o.chunk_), emptyName_(o.emptyName_) {
  o.regions_.clear();
  o.count_ = 0;
  o.emptyName_ = false;
}

DbDisplayNamesToNodeListsMap::Notes::~Notes() {
  for (Region& r : regions_) r.drop();
}

void DbDisplayNamesToNodeListsMap::Notes::note(const RWClassicWString& name, DbNode* node) {
  assert(node && (reinterpret_cast<uintptr_t>(node) & 1) == 0);
  if (!node) return;
  if (regions_.empty()) regions_.resize(size_t{1} << kRegionBits);
  const uint32_t hash = hashOf(name);
  new (regions_[hash >> (32 - kRegionBits)].add(chunk_)) Slot(hash, ShortText::of(name), name, node);
  if (name.isNull()) emptyName_ = true;
  ++count_;
}

void DbDisplayNamesToNodeListsMap::addNotes(Notes& notes) {
  assert(bulk_);
  if (!notes.count_) return;
  if (pendingRegions_.empty()) {
    // From here on, as in a large bulk, entries are noted by region.
    pendingRegions_.resize(size_t{1} << kRegionBits);
    inOrderCount_ = pendingCount_;
  }
  for (size_t r = 0; r < notes.regions_.size(); ++r) {
    std::vector<PendingChunk>& to = pendingRegions_[r].chunks;
    std::vector<PendingChunk>& from = notes.regions_[r].chunks;
    to.insert(to.end(), from.begin(), from.end());
    from.clear();
  }
  pendingCount_ += notes.count_;
  pendingEmptyName_ = pendingEmptyName_ || notes.emptyName_;
  notes.count_ = 0;
  notes.emptyName_ = false;
}

void DbDisplayNamesToNodeListsMap::dropPending() {
  const size_t inOrder = pendingInOrder();
  for (size_t i = 0; i < inOrder; ++i) pendingInOrder_[i / kPendingChunk][i % kPendingChunk].clearName();
  for (Slot* chunk : pendingInOrder_) ::operator delete(chunk);
  pendingInOrder_.clear();
  for (PendingRegion& r : pendingRegions_) r.drop();
  pendingRegions_.clear();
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
  const size_t first = pendingInOrder();
  std::vector<Slot*> chunks;
  chunks.swap(pendingInOrder_);
  const size_t count = pendingCount_;
  pendingCount_ = 0;
  pendingEmptyName_ = false;
  reserve(used_ + count, threads_);  // no growth while the batch goes in
  auto noted = [&chunks](size_t i) -> Slot& { return chunks[i / kPendingChunk][i % kPendingChunk]; };
  Added added;
  for (size_t i = 0; i < first; ++i) {
    if (i + kAhead < first) __builtin_prefetch(&slots_[home(noted(i + kAhead).hash)], 1);
    putNoted(noted(i), SIZE_MAX, added);
  }
  addCounts(added);
  for (Slot* chunk : chunks) ::operator delete(chunk);
  if (!pendingRegions_.empty()) insertRegions();
}

void DbDisplayNamesToNodeListsMap::insertRegions() {
  std::vector<PendingRegion> regions;
  regions.swap(pendingRegions_);
  size_t count = 0;
  for (const PendingRegion& r : regions)
    for (const PendingChunk& c : r.chunks) count += c.fill;
  // Puts the entries of regions [r0, r1) in, probing before `end` only;
  // calls later(chunk, i) for each whose probe reached it.
  auto put = [&](size_t r0, size_t r1, size_t end, Added& added, auto later) {
    for (size_t r = r0; r < r1; ++r) {
      PendingRegion& region = regions[r];
      for (const PendingChunk& c : region.chunks) {
        Slot* chunk = c.slots;
        const size_t n = c.fill;
        for (size_t i = 0; i < n; ++i) {
          if (i + kAhead < n) __builtin_prefetch(&slots_[home(chunk[i + kAhead].hash)], 1);
          if (!putNoted(chunk[i], end, added)) later(chunk + i);
        }
      }
    }
  };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(threads_, count / kEntriesPerThread));
  Added added;
  if (threads <= 1) {
    put(0, regions.size(), SIZE_MAX, added, [](Slot*) {});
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
      put(r0, r1, end, run.added, [&run](Slot* p) { run.later.push_back(p); });
    });
    for (Run& run : runs) {
      addCounts(run.added);
      for (Slot* p : run.later) putNoted(*p, SIZE_MAX, added);
    }
  }
  addCounts(added);
  for (PendingRegion& r : regions)
    for (const PendingChunk& c : r.chunks) ::operator delete(c.slots);
}

void DbDisplayNamesToNodeListsMap::addCounts(const Added& added) {
  used_ += added.names;
  entries_ += added.entries;
  hasEmptyName_ = hasEmptyName_ || added.emptyName;
  anyHeld_ = anyHeld_ || added.held;
}

bool DbDisplayNamesToNodeListsMap::sameName(const Slot& a, const Slot& b) {
  if (a.whole() != b.whole()) return false;
  if (!a.whole()) return a.tail.name == b.tail.name;
  if (a.meta != b.meta) return false;
  const size_t n = a.meta & ~kWholeName;
  const size_t inHead = std::min(n, sizeof a.head);
  return std::memcmp(a.head, b.head, inHead) == 0 && std::memcmp(a.tail.rest, b.tail.rest, n - inHead) == 0;
}

void DbDisplayNamesToNodeListsMap::insertNoted(Slot& p) {
  if (tooFull(used_ + 1)) grow();
  Added added;
  putNoted(p, SIZE_MAX, added);
  addCounts(added);
}

bool DbDisplayNamesToNodeListsMap::putNoted(Slot& p, size_t end, Added& added) {
  assert(p.nodes && !isList(p.nodes));
  size_t i = home(p.hash);
  if (i == end) return false;
  while (slots_[i].hash && !(slots_[i].hash == p.hash && sameName(slots_[i], p))) {
    if (++i == end) return false;
    if (i == size_) i = 0;
  }
  Slot& s = slots_[i];
  if (!s.nodes) {
    if (p.meta == kWholeName) added.emptyName = true;
    if (!p.whole()) added.held = true;
    s.takeOver(p);
    ++added.names;
    ++added.entries;
    return true;
  }
  DbNode* node = asNode(p.nodes);
  p.clearName();
  p.nodes = 0;
  addNode(s, node, added);
  return true;
}

void DbDisplayNamesToNodeListsMap::insertHashed(const RWClassicWString& name, DbNode* node, uint32_t h,
                                                const ShortText& text) {
  assert(node && (reinterpret_cast<uintptr_t>(node) & 1) == 0);
  if (!node) return;
  if (tooFull(used_ + 1)) grow();
  size_t at = find(name, h, text);
  Slot& s = slots_[at];
  if (!s.nodes) {
    if (text.isEmptyName()) hasEmptyName_ = true;
    if (!text.whole()) anyHeld_ = true;
    s.setName(text, name);
    s.hash = h;
    s.nodes = reinterpret_cast<uintptr_t>(node);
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
  if (slots_[i].text().isEmptyName()) hasEmptyName_ = false;
  slots_[i].clearName();
  slots_[i].nodes = 0;
  for (size_t j = next(i); slots_[j].hash; j = next(j)) {
    const size_t h = home(slots_[j].hash);
    // Move j back to i when i lies on j's probe path (cyclically in [home, j)).
    const bool onPath = i <= j ? (h <= i || h > j) : (h <= i && h > j);
    if (onPath) {
      slots_[i].takeOver(slots_[j]);
      i = j;
    }
  }
  --used_;
}

bool DbDisplayNamesToNodeListsMap::removeNode(const RWClassicWString& name, DbNode* node) {
  flush();
  if (!size_) return false;
  // A new object's first naming renames it from the empty name, which is
  // mostly nowhere in the index: no probe for it then.
  if (!hasEmptyName_ && name.isNull()) return false;
  size_t i = find(name, hashOf(name));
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
  if (bulk_ && oldName.isNull() && !hasEmptyName_ && !pendingEmptyName_ && !newName.isNull()) {
    insertNode(newName, node);
    return;
  }
  flush();
  if (oldName == newName && contains(newName, node)) return;
  // The new name's home is fetched while the old name is taken out.
  const uint32_t h = hashOf(newName);
  if (size_) __builtin_prefetch(&slots_[home(h)], 1);
  if (used_) removeNode(oldName, node);
  insertHashed(newName, node, h, ShortText::of(newName));
}

std::vector<DbNode*> DbDisplayNamesToNodeListsMap::nodes(const RWClassicWString& name) const {
  flush();
  std::vector<DbNode*> v;
  if (!size_) return v;
  forEachNode(slots_[find(name, hashOf(name))].nodes, [&](DbNode* n) { v.push_back(n); });
  return v;
}

DbNode* DbDisplayNamesToNodeListsMap::firstNode(const RWClassicWString& name) const {
  flush();
  if (!size_) return nullptr;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
  return !v ? nullptr : isList(v) ? asList(v)->nodes.front() : asNode(v);
}

size_t DbDisplayNamesToNodeListsMap::count(const RWClassicWString& name) const {
  flush();
  if (!size_) return 0;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
  return !v ? 0 : isList(v) ? asList(v)->nodes.size() : 1;
}

bool DbDisplayNamesToNodeListsMap::contains(const RWClassicWString& name, const DbNode* node) const {
  flush();
  if (!size_) return false;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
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
