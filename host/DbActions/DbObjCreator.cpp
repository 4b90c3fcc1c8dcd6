/*
 * Runs the filling of an object that already exists and leaves telling observers to a separate
 * call. A creator built without an object refers to one shared placeholder, so the base class has
 * an object to hold and hasObject only compares addresses. canExecute refuses the placeholder, act
 * hands over to specificAct, and the maker then calls a delegate method.
 */
#include <kestrelmodel/host/DbActions/DbObjCreator.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/Database/DbDomain.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

DbObj& dbActionsNoObject() {
  // Never destroyed: creators may be built and ended while statics end.
  static auto* none = new DbObj;
  return *none;
}

DbObjCreator::DbObjCreator(ApiObjBehaviorTag tag) : KvExAction(dbActionsNoObject()), tag_(tag) {}

DbObjCreator::DbObjCreator(DbObj& object, ApiObjBehaviorTag tag) : KvExAction(object), tag_(tag) {}

DbObjCreator::DbObjCreator(const DbObjCreator& other)
    : KvExAction(other), tag_(other.tag_), originId_(other.originId_) {}

DbObjCreator::~DbObjCreator() = default;

bool DbObjCreator::hasObject() const { return &object() != &dbActionsNoObject(); }

bool DbObjCreator::canExecute() {
  if (hasObject()) return true;
  apiReport("DBACTIONS_CREATOR_WITHOUT_OBJECT", "host/DbActions/DbObjCreator.cpp", "DbObjCreator::canExecute", __LINE__,
            "a creator runs only on the object its allocator made");
  return false;
}

bool DbObjCreator::act() { return specificAct(); }

// Chosen from originId at the time of the call, so setOriginId must come before the run for the
// copy list to be used.
KvExAspectActionList& DbObjCreator::aspectActionTypeList() const {
  auto& m = KvExAspectActionsMap::the();
  return isCopy() ? m.dbObjCopyList : m.dbObjCreateList;
}

KvExObserverBaseExecuter* DbObjCreator::nestedObserversExecuter() {
  static KvExObserverIgnoringExecuter ignoring;
  return &ignoring;
}

namespace {
bool tellObserversOfDomain(const DbObj& made) {
  const DbDomain* domain = made.domain();
  // An object in no domain gives false, the same answer as a refusing observer.
  if (!domain) return false;
  ApiId id = made.apiId();
  // A snapshot: an observer may register or remove observers while told.
  for (ApiBaseObserverAct* o : KvExObserverMgr::the().observersOf(domain->apiId()))
    if (!o->objModified(id, nullptr)) return false;
  // Reached also when there are no observers; a refusal returns earlier and leaves the later
  // observers untold.
  return true;
}
}  // namespace

bool DbObjCreator::delegateCreationObservers() { return hasObject() && tellObserversOfDomain(object()); }

bool DbObjCreator::delegateCopyObservers() { return hasObject() && tellObserversOfDomain(object()); }
