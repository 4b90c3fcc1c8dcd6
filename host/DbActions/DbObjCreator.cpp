#include "DbActions/DbObjCreator.h"

#include "Database/DbDomain.h"
#include "KvExecute/KvExObserverMgr.h"

namespace {

// What a creator made without an object stands on until it is pointed at
// the new node. Never handed out: hasObject tells it apart.
DbObj& noObject() {
  static DbObj* none = new DbObj;
  return *none;
}

bool tellDomainObservers(DbObj& object) {
  DbDomain* domain = object.domain();
  if (!domain) return false;
  ApiId id = object.apiId();
  for (ApiBaseObserverAct* o : KvExObserverMgr::the().observersOf(domain->apiId()))
    if (!o->objModified(id, nullptr)) return false;
  return true;
}

}  // namespace

DbObjCreator::DbObjCreator(ApiObjBehaviorTag tag) : KvExAction(noObject()), tag_(tag) {}

DbObjCreator::DbObjCreator(DbObj& object, ApiObjBehaviorTag tag) : KvExAction(object), tag_(tag) {}

DbObjCreator::~DbObjCreator() = default;

bool DbObjCreator::hasObject() const { return &object() != &noObject(); }

bool DbObjCreator::act() { return specificAct(); }

KvExObserverBaseExecuter* DbObjCreator::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

bool DbObjCreator::delegateCreationObservers() { return hasObject() && tellDomainObservers(object()); }

bool DbObjCreator::delegateCopyObservers() { return hasObject() && tellDomainObservers(object()); }
