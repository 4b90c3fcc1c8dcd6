#include <kestrelmodel/host/Database/DbDomain.h>

#include <algorithm>
#include <cassert>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>

DbDomain::~DbDomain() { deleteChildren(); }

void DbDomain::deleteChildren() {
  // The child lists of domains about to be deleted are taken first, so that
  // their own destructors find none: the depth costs no stack, and a list
  // is moved whole, not copied node by node.
  std::vector<std::vector<DbNode*>> doomed;
  doomed.push_back(std::move(children_));
  children_.clear();
  forgetChildren();
  while (!doomed.empty()) {
    std::vector<DbNode*> list = std::move(doomed.back());
    doomed.pop_back();
    for (DbNode* n : list) {
      if (n->isDomainNode()) {
        auto* d = static_cast<DbDomain*>(n);
        if (!d->children_.empty()) doomed.push_back(std::move(d->children_));
        d->children_.clear();
        d->forgetChildren();
      }
      delete n;
    }
  }
}

DbIterator* DbDomain::createIterator(const DbNodeFilter* filter) const { return new DbChildIterator(children_, filter); }

void DbDomain::setData(const ApiKey& key, DbDomain* domain) {
  DbNode::setData(key, domain);
  // The key follows from the domain, whatever the caller computed.
  db_ = domain ? domain->database() : nullptr;
  pathKey_ = domain ? domain->pathKey() : ApiKey();
  if (domain) pathKey_.push(protoKey());
  updateBelow();
}

void DbDomain::updateBelow() {
  // A subtree built before it was attached learns its database and keys now.
  std::vector<DbDomain*> open;
  if (!children_.empty()) open.push_back(this);
  while (!open.empty()) {
    DbDomain* d = open.back();
    open.pop_back();
    for (DbNode* n : d->children_) {
      if (!n->isDomainNode()) continue;
      auto* sub = static_cast<DbDomain*>(n);
      sub->db_ = db_;
      sub->pathKey_ = d->pathKey_;
      sub->pathKey_.push(sub->protoKey());
      if (!sub->children_.empty()) open.push_back(sub);
    }
  }
}

size_t DbDomain::lowerBound(uint32_t component) const {
  // Children mostly arrive in increasing order: check the end first.
  if (children_.empty() || children_.back()->protoKey().value < component) return children_.size();
  const uint32_t first = children_.front()->protoKey().value;
  if (component <= first) return 0;
  // Components are distinct and increasing, so the children before the
  // place of `component` number at most component - first, and at least
  // that less the components missing between the first and the last:
  // where few are missing the place is found among few children. Where
  // none is missing before it, it is exactly there.
  const size_t n = children_.size();
  const size_t missing = size_t{children_.back()->protoKey().value} - first + 1 - n;
  const size_t most = component - first;
  size_t end = most;
  if (most < n) {
    if (children_[most]->protoKey().value == component) return most;
  } else {
    end = n;
  }
  size_t begin = most > missing ? std::max<size_t>(most - missing, 1) : 1;
  // The run at the front lies below a component past it.
  if (uint64_t{component} >= uint64_t{runFirst_} + runLength_) begin = std::max<size_t>(begin, runLength_);
  assert(begin <= end);
  if (end - begin <= 8) {
    // A few places: their nodes are read side by side rather than one
    // after the other.
    while (begin < end && children_[begin]->protoKey().value < component) ++begin;
    return begin;
  }
  auto it = std::lower_bound(children_.begin() + static_cast<ptrdiff_t>(begin), children_.begin() + static_cast<ptrdiff_t>(end),
                             component, [](const DbNode* c, uint32_t k) { return c->protoKey().value < k; });
  return static_cast<size_t>(it - children_.begin());
}

void DbDomain::makeRoomPages(size_t from, size_t to) const {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // Whole pages alone: the ones at the ends may hold the children there
  // are, or another allocation.
  constexpr uintptr_t kPage = 4096;
  from = std::max(from, children_.size());
  to = std::min(to, children_.capacity());
  if (from >= to) return;
  const auto begin = (reinterpret_cast<uintptr_t>(children_.data() + from) + kPage - 1) & ~(kPage - 1);
  const auto end = reinterpret_cast<uintptr_t>(children_.data() + to) & ~(kPage - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)from;
  (void)to;
#endif
}

bool DbDomain::addChild(DbNode* node, ApiProtoKey component) {
  if (!node || node == this || node->domain()) return false;
  uint32_t c = component.value ? component.value : nextFreeComponent().value;
  if (c == 0) return false;  // the components ran out (0 is "no key")
  size_t pos = lowerBound(c);
  if (pos < children_.size() && children_[pos]->protoKey().value == c) return false;
  ApiKey k = pathKey_;
  k.push(c);
  node->setData(k, this);
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(pos), node);
  noteJoined(node, pos);
  if (c >= nextComponent_) nextComponent_ = uint64_t{c} + 1;
  return true;
}

bool DbDomain::reattachChild(DbNode* node) {
  if (!node || node->domain() != this) return false;
  uint32_t c = node->protoKey().value;
  size_t pos = lowerBound(c);
  if (pos < children_.size() && children_[pos]->protoKey().value == c) return false;  // taken meanwhile, or attached
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(pos), node);
  noteJoined(node, pos);
  if (c >= nextComponent_) nextComponent_ = uint64_t{c} + 1;
  return true;
}

bool DbDomain::reattachObjsAtEnd(const std::pair<uint32_t, DbNode*>* nodes, size_t n) {
  if (n == 0) return true;
  const size_t old = children_.size();
  if (nodes[0].first == 0 || (old && nodes[0].first <= children_.back()->protoKey().value)) return false;
  reserveChildren(old + n);
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && nodes[i].first <= nodes[i - 1].first) {
      children_.resize(old);  // out of order: none taken
      return false;
    }
    assert(nodes[i].second->domain() == this && nodes[i].second->asDbObj() &&
           nodes[i].second->protoKey().value == nodes[i].first);
    children_.push_back(nodes[i].second);
  }
  // A run that reached the end goes on over the components that continue it.
  if (runLength_ == old) {
    uint64_t next = old ? uint64_t{runFirst_} + runLength_ : nodes[0].first;
    if (old == 0) runFirst_ = nodes[0].first;
    size_t k = 0;
    while (k < n && nodes[k].first == next) {
      ++k;
      ++next;
    }
    runLength_ += static_cast<uint32_t>(k);
  }
  noteSpan();
  if (nodes[n - 1].first >= nextComponent_) nextComponent_ = uint64_t{nodes[n - 1].first} + 1;
  return true;
}

bool DbDomain::detachChild(DbNode* node) {
  if (!node) return false;
  size_t pos = lowerBound(node->protoKey().value);
  if (pos >= children_.size() || children_[pos] != node) return false;
  children_.erase(children_.begin() + static_cast<ptrdiff_t>(pos));
  noteLeft(node, pos);
  node->setCreatedInOpenStep(false);  // out of place: no longer what the open step made
  return true;
}

bool DbDomain::deleteChild(DbNode* node) {
  if (!detachChild(node)) return false;
  delete node;
  return true;
}

void DbDomain::forgetChildren() {
  runFirst_ = runLength_ = nonObjChildren_ = 0;
}

void DbDomain::noteJoined(const DbNode* node, size_t pos) {
  if (!node->asDbObj()) ++nonObjChildren_;
  const uint32_t c = node->protoKey().value;
  if (pos == 0) {
    // A new first child: the run goes on from it when it comes right before.
    runLength_ = runLength_ && uint64_t{c} + 1 == runFirst_ ? runLength_ + 1 : 1;
    runFirst_ = c;
  } else if (pos < runLength_) {
    runLength_ = static_cast<uint32_t>(pos);  // no room inside a run: kept sound all the same
  } else if (pos == runLength_ && uint64_t{runFirst_} + pos == c) {
    ++runLength_;  // the next component, right after the run
  }
  noteSpan();
}

void DbDomain::noteLeft(const DbNode* node, size_t pos) {
  if (!node->asDbObj()) --nonObjChildren_;
  if (pos < runLength_) {
    if (pos == 0) {
      ++runFirst_;  // the run goes on from the second
      --runLength_;
    } else {
      runLength_ = static_cast<uint32_t>(pos);
    }
  }
  noteSpan();
}

void DbDomain::noteSpan() {
  const size_t n = children_.size();
  if (runLength_ == n) return;
  // Components are distinct and increasing: they leave no gap exactly when
  // the last lies as far past the first as the list is long (a gap filled
  // again, say by undoing a deletion).
  const uint32_t first = children_.front()->protoKey().value;
  if (children_.back()->protoKey().value - first == n - 1) {
    runFirst_ = first;
    runLength_ = static_cast<uint32_t>(n);
  }
}

DbNode* DbDomain::child(ApiProtoKey component) const {
  // Below the run's first component the position wraps past its end.
  const size_t i = size_t{component.value} - runFirst_;
  if (i < runLength_) {
    assert(children_[i]->protoKey().value == component.value && "a child out of its place in its domain's run");
    return children_[i];
  }
  if (runLength_ == children_.size()) return nullptr;  // one run: the component is none of them
  size_t pos = lowerBound(component.value);
  return pos < children_.size() && children_[pos]->protoKey().value == component.value ? children_[pos] : nullptr;
}

inline DbObj* DbDomain::childObj(uint32_t component) const {
  const size_t i = size_t{component} - runFirst_;
  if (i < runLength_ && nonObjChildren_ == 0) {
    // Every child is a database object, this one in its place: the node
    // itself is not read.
    assert(children_[i]->protoKey().value == component && children_[i]->asDbObj());
    return static_cast<DbObj*>(children_[i]);
  }
  const DbNode* n = child(component);
  return n ? const_cast<DbObj*>(n->asDbObj()) : nullptr;
}

inline const DbDomain* DbDomain::holderOf(const uint32_t* parts, uint32_t n) const {
  const DbDomain* d = this;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const DbNode* c = d->child(parts[i]);
    if (!c || !c->isDomainNode()) return nullptr;
    d = static_cast<const DbDomain*>(c);
  }
  return d;
}

namespace {
// Calls `find(parts, n)` with the key's components: in place for a short
// key, gathered once for a long one rather than looked up one by one.
template <class Find>
auto withParts(const ApiKey& k, Find find) {
  if (const uint32_t* p = k.shortParts()) return find(p, k.length());
  std::vector<uint32_t> many(k.length());
  k.copyTo(many.data());
  return find(many.data(), k.length());
}
}  // namespace

DbNode* DbDomain::domainKeyToNode(const ApiKey& k) const {
  if (k.isEmpty()) return const_cast<DbDomain*>(this);
  return withParts(k, [this](const uint32_t* parts, uint32_t n) -> DbNode* {
    const DbDomain* d = holderOf(parts, n);
    return d ? d->child(parts[n - 1]) : nullptr;
  });
}

DbObj* DbDomain::domainKeyToObj(const ApiKey& k) const {
  if (k.isEmpty()) return const_cast<DbDomain*>(this);
  return withParts(k, [this](const uint32_t* parts, uint32_t n) -> DbObj* {
    const DbDomain* d = holderOf(parts, n);
    return d ? d->childObj(parts[n - 1]) : nullptr;
  });
}

DbNode* DbDomain::databaseKeyToNode(const ApiKey& k) const {
  const DbDatabase* db = database();
  return db ? db->domainKeyToNode(k) : nullptr;
}
