/*
 * Makes an object transient in two steps, approval and then setting the behaviour, where a refusal
 * skips the second. Its undo can be a KvObjSetAsPersistent.
 */
#include <kestrelmodel/Modify/KvObjSetAsTransient.h>

#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjApproveTransience.h>
#include <kestrelmodel/Modify/KvObjSetAsPersistent.h>

KvObjSetAsTransient::KvObjSetAsTransient(KvObj& object) : KvObjSetAsBehavior(object) {}

KvObjSetAsTransient::KvObjSetAsTransient(const KvObjSetAsTransient& other) : KvObjSetAsBehavior(other) {}

KvObjSetAsTransient::~KvObjSetAsTransient() = default;

bool KvObjSetAsTransient::act() {
  KvObjApproveTransience approval(object());
  if (!approval.execute()) return false;
  return KvExNodeBehaviorMgr::the().setNodeBehavior(1, object());
}

RTAutoPtr<ApiObjObserverData> KvObjSetAsTransient::observerData() const {
  return RTAutoPtr<ApiObjObserverData>(new ApiObjObserverDefaultData(17));
}

bool KvObjSetAsTransient::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiId id;
  object().getApiId(id);
  // This local owns the data and frees it right after the call, so the observer gets a pointer
  // good for that call only.
  RTAutoPtr<ApiObjObserverData> data = observerData();
  bool ok = observer->objSetAsTransient(id, data.get());
  data.reset();
  return ok;
}

KvExAction* KvObjSetAsTransient::createBehaviorUndoAction() {
  // The object's state before the switch decides: persistent means there is something to restore.
  // After act the object would be transient, and the undo would be lost to the null action.
  if (object().getBehavior()->isPersistent()) return new KvObjSetAsPersistent(kvObj());
  return new KvExNullAction(object());
}
