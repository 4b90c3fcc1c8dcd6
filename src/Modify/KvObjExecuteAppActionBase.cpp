/*
 * Forwards the framework's calls to the application action that action() returns. Each method
 * fetches that pointer anew and deals with null itself: act fails with a report, while the others
 * fall back to a harmless answer. The object is passed on as an identifier, not as a reference.
 */
#include <kestrelmodel/Modify/KvObjExecuteAppActionBase.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjAppObserverMode.h>
#include <kestrelmodel/Modify/KvObjUndoAppAction.h>

KvObjExecuteAppActionBase::KvObjExecuteAppActionBase(KvObj& object) : KvExAction(object) {}

KvObjExecuteAppActionBase::KvObjExecuteAppActionBase(const KvObjExecuteAppActionBase& other)
    : KvExAction(other), delaying_(other.delaying_), ignoring_(other.ignoring_), immediate_(other.immediate_) {}

KvObjExecuteAppActionBase::~KvObjExecuteAppActionBase() = default;

// The cast holds because the constructor accepts only a KvObj.
KvObj& KvObjExecuteAppActionBase::kvObj() const { return static_cast<KvObj&>(object()); }

ApiId KvObjExecuteAppActionBase::objectId() const {
  ApiId id;
  object().getApiId(id);
  return id;
}

bool KvObjExecuteAppActionBase::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiAction* a = action();
  // Without an application action, true lets a missing receiver count as success.
  return a ? a->executeOneObserver(objectId(), observer) : true;
}

bool KvObjExecuteAppActionBase::act() {
  ApiAction* a = action();
  if (!a) {
    apiReport("APIFUNCKV_NULL_APP_ACTION", __FILE__, "KvObjExecuteAppActionBase::act", __LINE__);
    return false;
  }
  return a->act(objectId());
}

KvExAspectActionList& KvObjExecuteAppActionBase::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().emptyList;
}

RTAutoPtr<KvExAction> KvObjExecuteAppActionBase::createUndoAction() {
  ApiAction* a = action();
  if (!a) return RTAutoPtr<KvExAction>();
  RTAutoPtr<ApiAction> undo = a->createUndoAction(objectId());
  // Passed on as empty, since a wrapper around no application action would fail when acting.
  if (!undo) return RTAutoPtr<KvExAction>();
  return RTAutoPtr<KvExAction>(new KvObjUndoAppAction(kvObj(), undo));
}

KvExObserverBaseExecuter* KvObjExecuteAppActionBase::nestedObserversExecuter() {
  ApiAction* a = action();
  if (!a) return &immediate_;
  // The result points into this action, so it must not be used after the action is destroyed.
  return kvObjSelectObserverExecuter(a->nestedObserversExecutionMode(), immediate_, ignoring_, delaying_, __FILE__,
                                     "KvObjExecuteAppActionBase::nestedObserversExecuter", __LINE__);
}

RTAutoPtr<ApiObjObserverData> KvObjExecuteAppActionBase::observerData() const {
  ApiAction* a = action();
  return a ? a->observerData(objectId()) : RTAutoPtr<ApiObjObserverData>();
}
