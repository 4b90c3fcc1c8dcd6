#include "Database/DbNode.h"

#include "Database/DbDatabase.h"
#include "KvExecute/DbAction.h"
#include "Database/DbDatabaseMgr.h"
#include "Database/DbNodeFactory.h"
#include "Database/DbNodeFilter.h"
#include "KvExecute/KvExNodeBehavior.h"

DbNode::~DbNode() = default;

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

DbIterator* DbNode::createIterator(const DbNodeFilter*) const { return new DbEmptyIterator; }

bool DbNode::isModified(const DbDomain&) const { return false; }

bool DbNode::mayBeWritten() const { return getBehavior()->isPersistent(); }

RTAutoPtr<DbAction> DbNode::createReader(DbAction&) { return RTAutoPtr<DbAction>(); }
RTAutoPtr<DbAction> DbNode::createWriter(DbAction&) const { return RTAutoPtr<DbAction>(); }
RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapAdder() { return RTAutoPtr<DbAction>(); }
RTAutoPtr<DbAction> DbNode::createDbDisplayNameMapRemover() { return RTAutoPtr<DbAction>(); }

const AttrMgr* DbNode::getLevelAttrMgr(const DbDomain&) const { return nullptr; }

void DbNode::setData(const ApiKey& key, DbDomain* domain) {
  key_ = key;
  domain_ = domain;
}

void DbNode::getApiId(ApiId& out) const {
  const DbDatabase* db = database();
  out.setKey(db ? db->id() : ApiDatabaseId(), key_);
}

const KvExNodeBehavior* DbNode::getBehavior() const {
  return behavior_ ? behavior_ : &KvExNodeBehaviorMgr::the().getBehavior(kBehaviorPersistent);
}

void DbNode::registerAllocator(long type, const RTBaseObjAllocator<DbNode>& allocator) {
  DbNodeFactory::the().addAllocator(type, &allocator);
}
