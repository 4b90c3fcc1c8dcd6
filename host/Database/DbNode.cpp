/*
 * Supplies the shared base of tree nodes: where their memory comes from, how they find their
 * database, and how their keys are stored and rebuilt. setData records a component and a domain;
 * database, getKey and getApiId derive their answers from these, so they hold only once a domain
 * has taken the node. The remaining virtuals are neutral defaults for node classes to override.
 */
#include <kestrelmodel/host/Database/DbNode.h>

#include <algorithm>
#include <new>

#include <kestrelmodel/host/Database/DbDatabase.h>
#include <kestrelmodel/host/Database/DbAction.h>
#include <kestrelmodel/host/Database/DbBehaviorTable.h>
#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/Database/DbNodeArena.h>
#include <kestrelmodel/host/Database/DbNodeFactory.h>
#include <kestrelmodel/host/Database/DbNodeFilter.h>
#include <kestrelmodel/host/Database/DbObj.h>

// A vtable, the key's last component, the object type, flags, behaviour and
// domain: a model object is these and its two texts.
static_assert(sizeof(void*) != 8 || sizeof(DbNode) == 24);

void* DbNode::operator new(size_t bytes) {
  // Must stay the same test as in operator delete, which picks heap or arena from the size alone:
  // 256 bytes still take a slot, 257 go to the heap.
  if (bytes > DbNodeArena::kMaxSlotBytes) return ::operator new(bytes);
  return DbNodeArena::current().allocate(bytes);
}

DbDatabase* DbNode::database() { return domain_ ? domain_->database() : nullptr; }
const DbDatabase* DbNode::database() const { return domain_ ? domain_->database() : nullptr; }

DbDatabaseMgr& DbNode::databaseMgr() {
  DbDatabase* db = database();
  return db ? db->databaseMgr() : DbDatabaseMgr::the();
}
const DbDatabaseMgr& DbNode::databaseMgr() const {
  const DbDatabase* db = database();
  return db ? db->databaseMgr() : DbDatabaseMgr::the();
}

namespace {
class DbEmptyIterator : public DbIterator {
 public:
  bool next() override { return false; }
  DbNode* current() const override { return nullptr; }
};
}  // namespace

// An empty iterator instead of null lets callers loop without a check; they still have to delete
// it.
DbIterator* DbNode::createIterator(const DbNodeFilter*) const { return new DbEmptyIterator; }

bool DbNode::isModified(const DbDomain&) const { return false; }

// A new node has behaviour slot 0, persistent, so it is written unless setBehavior says otherwise.
bool DbNode::mayBeWritten() const { return getBehavior()->isPersistent(); }

RTAutoPtr<DbAction> DbNode::createReader(DbAction&) { return RTAutoPtr<DbAction>(); }
RTAutoPtr<DbAction> DbNode::createWriter(DbAction&) const { return RTAutoPtr<DbAction>(); }

const KvExAspectActionList* DbNode::stockWriterAspects() const { return nullptr; }
RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapAdder() { return RTAutoPtr<DbAction>(); }
RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapRemover() { return RTAutoPtr<DbAction>(); }

const AttrMgr* DbNode::getLevelAttrMgr(const DbDomain&) const { return nullptr; }

void DbNode::setData(const ApiKey& key, DbDomain* domain) {
  // The other components are dropped, so `key` must be the domain's key plus one: for 3,7 under
  // domain 3, only 7 is kept and getKey rebuilds 3,7.
  protoKey_ = key.last();
  domain_ = domain;
}

ApiKey DbNode::key() const {
  ApiKey k;
  getKey(k);
  return k;
}

void DbNode::getKey(ApiKey& out) const {
  // A domain keeps its key; any other node adds its component to its
  // domain's, sharing that key's components. A node in no domain (a
  // database) has the empty key.
  if (!domain_) {
    out = ApiKey();
  } else if (isDomainNode()) {
    out = static_cast<const DbDomain*>(this)->pathKey();
  } else {
    out = domain_->pathKey();
    out.push(protoKey_);
  }
}

void DbNode::getApiId(ApiId& out) const {
  const DbDatabase* db = database();
  out.setDatabaseId(db ? db->id() : ApiDatabaseId());
  getKey(out.mutableKey());
}

const DbObj* DbNode::asDbObj() const {
  // The flag, set by DbObj's constructor, is what makes this unchecked downcast valid.
  return (flags_ & kDbObjFlag) ? static_cast<const DbObj*>(this) : nullptr;
}

void DbNode::registerAllocator(long type, const RTBaseObjAllocator<DbNode>& allocator) {
  DbNodeFactory::the().addAllocator(type, &allocator);
}
