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

// Makes and frees tables. Small ones come from the heap; from a few huge
// pages on, from whole pages of the system, on huge pages where it offers
// them (their memory comes zeroed, and is touched page by page as slots
// fill).
struct DbDisplayNamesToNodeListsMap::Table {
  static_assert(sizeof(Slot) == 24, "a hash, a name kept whole or held, the nodes");
  static constexpr size_t kHuge = size_t{2} << 20;
  // From a few huge pages on, a table is aligned to them, and where its
  // maker asks (a read's reserve) asked to lie on them. Growth does not
  // ask: it makes tables of every size in turn, and a huge page's first
  // touch costs more.
  static bool large(size_t size) { return size * sizeof(Slot) >= 2 * kHuge; }
  static std::align_val_t alignment(size_t size) { return std::align_val_t{large(size) ? kHuge : 64}; }
  // The slots are made on up to `threads` threads: a large table's pages
  // are first touched on several cores.
  static Slot* make(size_t size, unsigned threads, bool hugePages) {
    const size_t bytes = size * sizeof(Slot);
    void* memory = ::operator new(bytes, alignment(size));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (hugePages && large(size)) (void)madvise(memory, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    Slot* slots = static_cast<Slot*>(memory);
    idxparallel::forRanges(threads, size, kHuge / sizeof(Slot), [slots](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) new (slots + i) Slot;
    });
    return slots;
  }
  // The slots' names and lists must have been let go of (their bytes are
  // not looked at again).
  static void free(Slot* slots, size_t size) {
    if (!slots) return;
    ::operator delete(slots, alignment(size));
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

void DbDisplayNamesToNodeListsMap::grow() { rehash(size_ ? size_ * 2 : 16, 1, false); }

void DbDisplayNamesToNodeListsMap::reserve(size_t names, unsigned threads, bool hugePages) {
  // The load insertNode keeps: at most 3/4.
  const size_t size = std::max<size_t>(16, names + names / 3 + 1);
  if (size > size_) rehash(size, threads, hugePages);
}

void DbDisplayNamesToNodeListsMap::rehash(size_t size, unsigned threads, bool hugePages) {
  Slot* old = slots_;
  const size_t oldSize = size_;
  slots_ = Table::make(size, threads, hugePages);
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
  if (at == 0 && pendingCount_ / kPendingChunk == pendingChunks_.size())
    pendingChunks_.push_back(static_cast<Slot*>(::operator new(kPendingChunk * sizeof(Slot))));
  new (pendingChunks_[pendingCount_ / kPendingChunk] + at) Slot(hash, text, name, node);
  ++pendingCount_;
}

void DbDisplayNamesToNodeListsMap::dropPending() {
  for (size_t i = 0; i < pendingCount_; ++i) pendingChunks_[i / kPendingChunk][i % kPendingChunk].clearName();
  for (Slot* chunk : pendingChunks_) ::operator delete(chunk);
  pendingChunks_.clear();
  pendingCount_ = 0;
  pendingEmptyName_ = false;
}

void DbDisplayNamesToNodeListsMap::insertPending() {
  std::vector<Slot*> chunks;
  chunks.swap(pendingChunks_);
  const size_t count = pendingCount_;
  pendingCount_ = 0;
  pendingEmptyName_ = false;
  reserve(used_ + count);  // no growth while the batch goes in
  auto noted = [&chunks](size_t i) -> Slot& { return chunks[i / kPendingChunk][i % kPendingChunk]; };
  // Far enough ahead for the fetch to arrive, near enough to stay cached.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) __builtin_prefetch(&slots_[home(noted(i + kAhead).hash)], 1);
    insertNoted(noted(i));
  }
  for (Slot* chunk : chunks) ::operator delete(chunk);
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
  assert(p.nodes && !isList(p.nodes));
  if ((used_ + 1) * 4 > size_ * 3) grow();
  size_t i = home(p.hash);
  while (slots_[i].hash && !(slots_[i].hash == p.hash && sameName(slots_[i], p))) i = next(i);
  Slot& s = slots_[i];
  if (!s.nodes) {
    if (p.meta == kWholeName) hasEmptyName_ = true;
    if (!p.whole()) anyHeld_ = true;
    s.takeOver(p);
    ++used_;
    ++entries_;
    return;
  }
  DbNode* node = asNode(p.nodes);
  p.clearName();
  p.nodes = 0;
  addNode(s, node);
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
  addNode(s, node);
}

void DbDisplayNamesToNodeListsMap::addNode(Slot& s, DbNode* node) {
  if (!isList(s.nodes)) {
    DbNode* one = asNode(s.nodes);
    if (one == node) return;
    auto* l = new List;
    anyHeld_ = true;
    l->nodes.reserve(4);
    l->add(one);
    l->add(node);
    s.nodes = reinterpret_cast<uintptr_t>(l) | 1;
    ++entries_;
    return;
  }
  List* l = asList(s.nodes);
  if (l->indexOf(node) != SIZE_MAX) return;
  l->add(node);
  ++entries_;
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
