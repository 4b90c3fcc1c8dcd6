#include <kestrelmodel/host/Database/DbDisplayNamesToNodeListsMap.h>

#include <cassert>
#include <unordered_map>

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
  for (const Slot& s : slots_) forEachNode(s.nodes, [&](DbNode* n) { f(s.name, n); });
}

void DbDisplayNamesToNodeListsMap::clear() {
  pending_.clear();
  pendingEmptyName_ = false;
  // The names' blocks lie in no order of the slots': each is fetched a few
  // slots ahead of its release (a database closing drops them all).
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (i + kAhead < slots_.size()) __builtin_prefetch(slots_[i + kAhead].name.block(), 1);
    freeNodes(slots_[i].nodes);
    slots_[i].name = RWClassicWString();
  }
  slots_.clear();
  hashes_.clear();
  used_ = entries_ = 0;
  hasEmptyName_ = false;
}

size_t DbDisplayNamesToNodeListsMap::find(const RWClassicWString& name, uint32_t hash) const {
  size_t mask = slots_.size() - 1;
  // The home slot is where a name mostly is: its fetch runs beside the hash
  // array's instead of after it.
  __builtin_prefetch(&slots_[hash & mask]);
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    // The dense hash array alone says whether a slot is used (0: free).
    const uint32_t h = hashes_[i];
    if (!h) return i;
    if (h == hash && slots_[i].name == name) return i;
  }
}

void DbDisplayNamesToNodeListsMap::grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }

void DbDisplayNamesToNodeListsMap::reserve(size_t names) {
  size_t size = slots_.empty() ? 16 : slots_.size();
  while (names * 4 > size * 3) size *= 2;  // the load insertNode keeps
  if (size > slots_.size()) rehash(size);
}

void DbDisplayNamesToNodeListsMap::rehash(size_t size) {
  std::vector<Slot> old;
  std::vector<uint32_t> oldHashes;
  old.swap(slots_);
  oldHashes.swap(hashes_);
  slots_.resize(size);
  hashes_.resize(size);
  size_t mask = size - 1;
  // The names are all distinct: place each at the first free slot from its home.
  for (size_t j = 0; j < old.size(); ++j) {
    if (!oldHashes[j]) continue;
    size_t i = oldHashes[j] & mask;
    while (hashes_[i]) i = (i + 1) & mask;
    slots_[i].name = std::move(old[j].name);
    slots_[i].nodes = old[j].nodes;
    hashes_[i] = oldHashes[j];
  }
}

void DbDisplayNamesToNodeListsMap::insertNode(const RWClassicWString& name, DbNode* node) {
  if (bulk_ && node) {
    pending_.push_back(Pending{name, node, hashOf(name)});
    if (name.isNull()) pendingEmptyName_ = true;
    return;
  }
  insertHashed(name, node, hashOf(name));
}

void DbDisplayNamesToNodeListsMap::insertPending() {
  std::vector<Pending> batch;
  batch.swap(pending_);
  pendingEmptyName_ = false;
  reserve(used_ + batch.size());  // no growth while the batch goes in
  const size_t mask = slots_.size() - 1;
  // Far enough ahead for the fetch to arrive, near enough to stay cached.
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i + kAhead < batch.size()) {
      const size_t home = batch[i + kAhead].hash & mask;
      __builtin_prefetch(&hashes_[home], 1);
      __builtin_prefetch(&slots_[home], 1);
    }
    insertHashed(std::move(batch[i].name), batch[i].node, batch[i].hash);
  }
}

void DbDisplayNamesToNodeListsMap::insertHashed(RWClassicWString name, DbNode* node, uint32_t h) {
  assert(node && (reinterpret_cast<uintptr_t>(node) & 1) == 0);
  if (!node) return;
  // Keep the load at most 3/4: short probes, also for names not there.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  // The slot at home is where a new name mostly goes: its cache miss runs
  // beside the hash array's rather than after it.
  __builtin_prefetch(&slots_[h & (slots_.size() - 1)], 1);
  size_t at = find(name, h);
  Slot& s = slots_[at];
  if (!s.nodes) {
    if (name.isNull()) hasEmptyName_ = true;
    s.name = std::move(name);
    s.nodes = reinterpret_cast<uintptr_t>(node);
    hashes_[at] = h;
    ++used_;
    ++entries_;
    return;
  }
  if (!isList(s.nodes)) {
    DbNode* one = asNode(s.nodes);
    if (one == node) return;
    auto* l = new List;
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
  size_t mask = slots_.size() - 1;
  if (slots_[i].name.isNull()) hasEmptyName_ = false;
  slots_[i].name = RWClassicWString();
  slots_[i].nodes = 0;
  hashes_[i] = 0;
  for (size_t j = (i + 1) & mask; hashes_[j]; j = (j + 1) & mask) {
    size_t home = hashes_[j] & mask;
    // Move j back to i when i lies on j's probe path (cyclically in [home, j)).
    bool onPath = i <= j ? (home <= i || home > j) : (home <= i && home > j);
    if (onPath) {
      slots_[i].name = std::move(slots_[j].name);
      slots_[i].nodes = slots_[j].nodes;
      hashes_[i] = hashes_[j];
      slots_[j].name = RWClassicWString();
      slots_[j].nodes = 0;
      hashes_[j] = 0;
      i = j;
    }
  }
  --used_;
}

bool DbDisplayNamesToNodeListsMap::removeNode(const RWClassicWString& name, DbNode* node) {
  flush();
  if (slots_.empty()) return false;
  // A new object's first naming renames it from the empty name, which is
  // mostly nowhere in the index: no probe for it then.
  if (!hasEmptyName_ && name.isNull()) return false;
  const uint32_t h = hashOf(name);
  __builtin_prefetch(&slots_[h & (slots_.size() - 1)], 1);  // beside the hash array's miss
  size_t i = find(name, h);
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
  if (!slots_.empty()) {
    size_t home = h & (slots_.size() - 1);
    __builtin_prefetch(&hashes_[home]);
    __builtin_prefetch(&slots_[home], 1);
  }
  if (used_) removeNode(oldName, node);
  insertHashed(newName, node, h);
}

std::vector<DbNode*> DbDisplayNamesToNodeListsMap::nodes(const RWClassicWString& name) const {
  flush();
  std::vector<DbNode*> v;
  if (slots_.empty()) return v;
  forEachNode(slots_[find(name, hashOf(name))].nodes, [&](DbNode* n) { v.push_back(n); });
  return v;
}

DbNode* DbDisplayNamesToNodeListsMap::firstNode(const RWClassicWString& name) const {
  flush();
  if (slots_.empty()) return nullptr;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
  return !v ? nullptr : isList(v) ? asList(v)->nodes.front() : asNode(v);
}

size_t DbDisplayNamesToNodeListsMap::count(const RWClassicWString& name) const {
  flush();
  if (slots_.empty()) return 0;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
  return !v ? 0 : isList(v) ? asList(v)->nodes.size() : 1;
}

bool DbDisplayNamesToNodeListsMap::contains(const RWClassicWString& name, const DbNode* node) const {
  flush();
  if (slots_.empty()) return false;
  uintptr_t v = slots_[find(name, hashOf(name))].nodes;
  if (!v) return false;
  if (!isList(v)) return asNode(v) == node;
  return asList(v)->indexOf(node) != SIZE_MAX;
}

size_t DbDisplayNamesToNodeListsMap::heapBytes() const {
  flush();
  size_t b = slots_.capacity() * sizeof(Slot) + hashes_.capacity() * sizeof(uint32_t);
  for (const Slot& s : slots_)
    if (isList(s.nodes)) b += sizeof(List) + asList(s.nodes)->nodes.capacity() * sizeof(DbNode*) + asList(s.nodes)->pos.size() * 32;
  return b;
}
