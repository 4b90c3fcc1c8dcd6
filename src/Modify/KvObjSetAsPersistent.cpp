/*
 * Makes an object persistent in two steps, approval and then setting the behaviour, where a
 * refusal skips the second. Its undo can be a KvObjSetAsTransient.
 */
#include <kestrelmodel/Modify/KvObjSetAsPersistent.h>

#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjApprovePersistence.h>
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>

KvObjSetAsPersistent::KvObjSetAsPersistent(KvObj& object) : KvObjSetAsBehavior(object) {}

KvObjSetAsPersistent::KvObjSetAsPersistent(const KvObjSetAsPersistent& other) : KvObjSetAsBehavior(other) {}

KvObjSetAsPersistent::~KvObjSetAsPersistent() = default;

bool KvObjSetAsPersistent::act() {
  KvObjApprovePersistence approval(object());
  if (!approval.execute()) return false;
  return KvExNodeBehaviorMgr::the().setNodeBehavior(0, object());
}

RTAutoPtr<ApiObjObserverData> KvObjSetAsPersistent::observerData() const {
  return RTAutoPtr<ApiObjObserverData>(new ApiObjObserverDefaultData(16));
}

bool KvObjSetAsPersistent::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiId id;
  object().getApiId(id);
  RTAutoPtr<ApiObjObserverData> data = observerData();
  // Only lent to the observer: the reset below deletes it as soon as the call returns.
  bool ok = observer->objSetAsPersistent(id, data.get());
  data.reset();
  return ok;
}

KvExAction* KvObjSetAsPersistent::createBehaviorUndoAction() {
  // Depends on being asked before act. An object that is already persistent needs no reversal;
  // asked after act, the test would find every switched object persistent and yield the null
  // action.
  if (object().getBehavior()->isPersistent()) return new KvExNullAction(object());
  return new KvObjSetAsTransient(kvObj());
}
