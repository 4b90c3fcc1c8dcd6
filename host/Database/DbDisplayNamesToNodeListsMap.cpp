#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>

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
// every byte 0) and aligned to huge pages, lying on them where the maker
// asks and the system offers them: their pages are first touched as slots
// fill, by a bulk in ascending order, not in a pass of their own.
struct DbDisplayNamesToNodeListsMap::Table {
  static_assert(sizeof(Slot) == 24, "a hash, a name kept whole or held, the nodes");
  static constexpr size_t kHuge = size_t{2} << 20;
  // Growth does not ask for huge pages: it makes tables of every size in
  // turn, and a huge page's first touch costs more.
  static bool large(size_t size) { return size * sizeof(Slot) >= 2 * kHuge; }
  static Slot* make(size_t size, bool hugePages) {
    const size_t bytes = size * sizeof(Slot);
    if (!large(size)) {
      Slot* slots = static_cast<Slot*>(::operator new(bytes, std::align_val_t{64}));
      for (size_t i = 0; i < size; ++i) new (slots + i) Slot;
      return slots;
    }
    // The block the heap gave lies just before the aligned table.
    void* raw = std::calloc(1, bytes + kHuge + sizeof(void*));
    if (!raw) throw std::bad_alloc();
    const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + kHuge - 1) & ~(kHuge - 1);
    void* memory = reinterpret_cast<void*>(at);
    std::memcpy(static_cast<char*>(memory) - sizeof(void*), &raw, sizeof raw);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (hugePages) (void)madvise(memory, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    return static_cast<Slot*>(memory);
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
  // The load insertNode keeps: at most 3/4.
  const size_t size = std::max<size_t>(16, names + names / 3 + 1);
  threads_ = std::max(threads, 1u);
  if (size > size_) rehash(size, hugePages);
}

void DbDisplayNamesToNodeListsMap::rehash(size_t size, bool hugePages) {
  Slot* old = slots_;
  const size_t oldSize = size_;
  slots_ = Table::make(size, hugePages);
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
  const size_t at = pendingCount_ % kPendingChunk;
  if (at == 0 && pendingCount_ / kPendingChunk == pendingChunks_.size()) {
    if (pendingChunks_.empty()) pendingByRegion_.assign(size_t{1} << kRegionBits, 0);
    pendingChunks_.push_back(static_cast<Slot*>(::operator new(kPendingChunk * sizeof(Slot))));
  }
  new (pendingChunks_[pendingCount_ / kPendingChunk] + at) Slot(hash, text, name, node);
  ++pendingByRegion_[hash >> (32 - kRegionBits)];
  ++pendingCount_;
}

void DbDisplayNamesToNodeListsMap::dropPending() {
  for (size_t i = 0; i < pendingCount_; ++i) pendingChunks_[i / kPendingChunk][i % kPendingChunk].clearName();
  for (Slot* chunk : pendingChunks_) ::operator delete(chunk);
  pendingChunks_.clear();
  pendingByRegion_.clear();
  pendingCount_ = 0;
  pendingEmptyName_ = false;
}

namespace {
// Slots of a region a sorted bulk goes in by: within the core's own cache.
constexpr size_t kRegionBytes = size_t{256} << 10;
// Fewer noted entries go in as they were noted.
constexpr size_t kSortFrom = 4096;
// Far enough ahead for the fetch of a slot to arrive, near enough for it
// to stay cached.
constexpr size_t kAhead = 16;
// Entries a thread of a sorted bulk puts in at least.
constexpr size_t kEntriesPerThread = size_t{1} << 15;
}  // namespace

void DbDisplayNamesToNodeListsMap::insertPending() {
  std::vector<Slot*> chunks;
  chunks.swap(pendingChunks_);
  std::vector<uint32_t> byRegion;
  byRegion.swap(pendingByRegion_);
  const size_t count = pendingCount_;
  pendingCount_ = 0;
  pendingEmptyName_ = false;
  reserve(used_ + count, threads_);  // no growth while the batch goes in
  // As many regions as the table holds of kRegionBytes, up to one per
  // count noted.
  unsigned bits = 0;
  while (bits < kRegionBits && (size_ >> bits) * sizeof(Slot) > kRegionBytes) ++bits;
  if (count < kSortFrom || bits < 2) {
    auto noted = [&chunks](size_t i) -> Slot& { return chunks[i / kPendingChunk][i % kPendingChunk]; };
    Added added;
    for (size_t i = 0; i < count; ++i) {
      if (i + kAhead < count) __builtin_prefetch(&slots_[home(noted(i + kAhead).hash)], 1);
      putNoted(noted(i), SIZE_MAX, added);
    }
    addCounts(added);
    for (Slot* chunk : chunks) ::operator delete(chunk);
    return;
  }
  // Sorted into regions in one pass (the slots are moved as bytes: a held
  // name is one pointer to its block), each chunk freed once read.
  const size_t regions = size_t{1} << bits;
  std::vector<size_t> start(regions + 1, 0);
  for (size_t r = 0; r < byRegion.size(); ++r) start[(r >> (kRegionBits - bits)) + 1] += byRegion[r];
  for (size_t r = 0; r < regions; ++r) start[r + 1] += start[r];
  std::vector<size_t> fill(start.begin(), start.end() - 1);
  Slot* sorted = static_cast<Slot*>(::operator new(count * sizeof(Slot)));
  const unsigned shift = 32 - bits;
  for (size_t c = 0; c < chunks.size(); ++c) {
    const Slot* chunk = chunks[c];
    const size_t n = std::min(kPendingChunk, count - c * kPendingChunk);
    for (size_t k = 0; k < n; ++k)
      std::memcpy(static_cast<void*>(sorted + fill[chunk[k].hash >> shift]++), &chunk[k], sizeof(Slot));
    ::operator delete(chunks[c]);
  }
  insertSorted(sorted, start.data(), bits);
  ::operator delete(sorted);
}

void DbDisplayNamesToNodeListsMap::insertSorted(Slot* sorted, const size_t* regionStart, unsigned bits) {
  const size_t regions = size_t{1} << bits;
  const size_t count = regionStart[regions];
  const unsigned shift = 32 - bits;
  // The first slot of region r: where the homes of its hashes begin.
  auto firstSlot = [&](size_t r) { return r == regions ? size_ : home(static_cast<uint32_t>(r << shift)); };
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(threads_, count / kEntriesPerThread));
  // The first touch of a region's lines is fetched ahead too.
  auto ahead = [&](size_t i, size_t end) {
    if (i + kAhead < end) __builtin_prefetch(&slots_[home(sorted[i + kAhead].hash)], 1);
  };
  if (threads <= 1) {
    Added added;
    for (size_t i = 0; i < count; ++i) {
      ahead(i, count);
      putNoted(sorted[i], SIZE_MAX, added);
    }
    addCounts(added);
    return;
  }
  // Runs of regions side by side, each thread writing its own run's slots
  // only; an entry whose probe would leave its run goes in afterwards.
  struct Run {
    Added added;
    std::vector<size_t> later;
  };
  std::vector<Run> runs(regions);  // by the run's first region
  idxparallel::forRanges(threads, regions, 1, [&](size_t r0, size_t r1) {
    Run& run = runs[r0];
    const size_t end = firstSlot(r1);
    for (size_t i = regionStart[r0]; i < regionStart[r1]; ++i) {
      ahead(i, regionStart[r1]);
      if (!putNoted(sorted[i], end, run.added)) run.later.push_back(i);
    }
  });
  Added added;
  for (Run& run : runs) {
    addCounts(run.added);
    for (size_t i : run.later) putNoted(sorted[i], SIZE_MAX, added);
  }
  addCounts(added);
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
  if ((used_ + 1) * 4 > size_ * 3) grow();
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
  // Keep the load at most 3/4: short probes, also for names not there.
  if ((used_ + 1) * 4 > size_ * 3) grow();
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
