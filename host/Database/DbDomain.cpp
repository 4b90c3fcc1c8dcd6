#include <kestrelmodel/host/Database/DbDomain.h>

#include <algorithm>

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
  while (!doomed.empty()) {
    std::vector<DbNode*> list = std::move(doomed.back());
    doomed.pop_back();
    for (DbNode* n : list) {
      if (n->isDomainNode()) {
        auto* d = static_cast<DbDomain*>(n);
        if (!d->children_.empty()) doomed.push_back(std::move(d->children_));
        d->children_.clear();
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
  // Components are distinct and increasing, so the child at position i has
  // at least the first one's component plus i: where the children are
  // dense (1, 2, 3, ... as the domain hands them out) the one asked for is
  // at its component minus the first's, and otherwise it lies before.
  const uint32_t first = children_.front()->protoKey().value;
  if (component <= first) return 0;
  size_t guess = component - first;
  if (guess < children_.size()) {
    if (children_[guess]->protoKey().value == component) return guess;
  } else {
    guess = children_.size();
  }
  auto it = std::lower_bound(children_.begin() + 1, children_.begin() + static_cast<ptrdiff_t>(guess), component,
                             [](const DbNode* n, uint32_t c) { return n->protoKey().value < c; });
  return static_cast<size_t>(it - children_.begin());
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
  if (c >= nextComponent_) nextComponent_ = uint64_t{c} + 1;
  return true;
}

bool DbDomain::reattachChild(DbNode* node) {
  if (!node || node->domain() != this) return false;
  uint32_t c = node->protoKey().value;
  size_t pos = lowerBound(c);
  if (pos < children_.size() && children_[pos]->protoKey().value == c) return false;  // taken meanwhile, or attached
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(pos), node);
  if (c >= nextComponent_) nextComponent_ = uint64_t{c} + 1;
  return true;
}

bool DbDomain::detachChild(DbNode* node) {
  if (!node) return false;
  size_t pos = lowerBound(node->protoKey().value);
  if (pos >= children_.size() || children_[pos] != node) return false;
  children_.erase(children_.begin() + static_cast<ptrdiff_t>(pos));
  node->setCreatedInOpenStep(false);  // out of place: no longer what the open step made
  return true;
}

bool DbDomain::deleteChild(DbNode* node) {
  if (!detachChild(node)) return false;
  delete node;
  return true;
}

DbNode* DbDomain::child(ApiProtoKey component) const {
  size_t pos = lowerBound(component.value);
  return pos < children_.size() && children_[pos]->protoKey().value == component.value ? children_[pos] : nullptr;
}

DbNode* DbDomain::domainKeyToNode(const ApiKey& k) const {
  // A long key's components are gathered once rather than looked up one by one.
  uint32_t few[ApiKey::kInline];
  std::vector<uint32_t> many;
  uint32_t* parts = few;
  if (k.length() > ApiKey::kInline) {
    many.resize(k.length());
    parts = many.data();
  }
  k.copyTo(parts);
  const DbNode* n = this;
  for (uint32_t i = 0; i < k.length(); ++i) {
    if (!n->isDomainNode()) return nullptr;
    n = static_cast<const DbDomain*>(n)->child(parts[i]);
    if (!n) return nullptr;
  }
  return const_cast<DbNode*>(n);
}

DbNode* DbDomain::databaseKeyToNode(const ApiKey& k) const {
  const DbDatabase* db = database();
  return db ? db->domainKeyToNode(k) : nullptr;
}
