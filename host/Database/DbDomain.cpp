#include <kestrelmodel/host/Database/DbDomain.h>

#include <algorithm>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>

DbDomain::~DbDomain() {
  for (DbNode* n : children_) delete n;
}

DbIterator* DbDomain::createIterator(const DbNodeFilter* filter) const { return new DbChildIterator(children_, filter); }

void DbDomain::setData(const ApiKey& key, DbDomain* domain) {
  DbNode::setData(key, domain);
  setDatabaseBelow(domain ? domain->database() : nullptr);
}

void DbDomain::setDatabaseBelow(DbDatabase* db) {
  // A subtree built before it was attached learns its database now.
  db_ = db;
  for (DbNode* n : children_)
    if (n->isDomainNode()) static_cast<DbDomain*>(n)->setDatabaseBelow(db);
}

size_t DbDomain::lowerBound(uint32_t component) const {
  // Children mostly arrive in increasing order: check the end first.
  if (children_.empty() || children_.back()->protoKey().value < component) return children_.size();
  auto it = std::lower_bound(children_.begin(), children_.end(), component,
                             [](const DbNode* n, uint32_t c) { return n->protoKey().value < c; });
  return static_cast<size_t>(it - children_.begin());
}

bool DbDomain::addChild(DbNode* node, ApiProtoKey component) {
  if (!node || node == this || node->domain()) return false;
  uint32_t c = component.value ? component.value : nextComponent_;
  if (c == 0) return false;  // the components ran out (0 is "no key")
  size_t pos = lowerBound(c);
  if (pos < children_.size() && children_[pos]->protoKey().value == c) return false;
  ApiKey k = key();
  k.push(c);
  node->setData(k, this);
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(pos), node);
  if (c >= nextComponent_) nextComponent_ = c + 1;
  return true;
}

bool DbDomain::reattachChild(DbNode* node) {
  if (!node || node->domain() != this) return false;
  uint32_t c = node->protoKey().value;
  size_t pos = lowerBound(c);
  if (pos < children_.size() && children_[pos]->protoKey().value == c) return false;  // taken meanwhile, or attached
  children_.insert(children_.begin() + static_cast<ptrdiff_t>(pos), node);
  if (c >= nextComponent_) nextComponent_ = c + 1;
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
  const DbNode* n = this;
  for (uint32_t i = 0; i < k.length(); ++i) {
    if (!n->isDomain()) return nullptr;
    n = static_cast<const DbDomain*>(n)->child(k[i]);
    if (!n) return nullptr;
  }
  return const_cast<DbNode*>(n);
}

DbNode* DbDomain::databaseKeyToNode(const ApiKey& k) const {
  const DbDatabase* db = database();
  return db ? db->domainKeyToNode(k) : nullptr;
}
