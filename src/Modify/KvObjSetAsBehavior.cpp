/*
 * Holds what the switches to persistent and transient share: the check that allows a run, the
 * choice of undo, and the lookup of the target behaviour. Derived classes supply the target tag
 * and the undo for the ordinary case.
 */
#include <kestrelmodel/Modify/KvObjSetAsBehavior.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>

KvObjSetAsBehavior::KvObjSetAsBehavior(KvObj& object) : KvExAction(object) {}

KvObjSetAsBehavior::KvObjSetAsBehavior(const KvObjSetAsBehavior& other) : KvExAction(other) {}

KvObjSetAsBehavior::~KvObjSetAsBehavior() = default;

KvObj& KvObjSetAsBehavior::kvObj() const { return static_cast<KvObj&>(object()); }

KvExAspectActionList& KvObjSetAsBehavior::aspectActionTypeList() const { return KvExAspectActionsMap::the().emptyList; }

RTAutoPtr<KvExAction> KvObjSetAsBehavior::createUndoAction() {
  // A node made in the open transaction gets its tag-2 behaviour back: it
  // stays alive, and undoing its creation is what deletes it.
  const KvExNodeBehavior& before = *object().getBehavior();
  // `before` comes from the object, not from this action's own getBehavior, which answers with the
  // target behaviour and would hide a tag of 2.
  if (before.tag() == kBehaviorNewInTransaction) return RTAutoPtr<KvExAction>(new KvExSetNodeBehavior(object(), before));
  // Takes ownership of the raw pointer the derived class returns.
  return RTAutoPtr<KvExAction>(createBehaviorUndoAction());
}

const KvExNodeBehavior* KvObjSetAsBehavior::getBehavior() const {
  return &KvExNodeBehaviorMgr::the().getBehavior(getBehaviorType());
}

bool KvObjSetAsBehavior::canExecute() {
  if (isExecutionEnabledByObserverManager()) return true;
  apiErr << ApiErrCode("APIFUNCKV_ACTION_IN_UNDO_OBSERVER")
         << ApiErrPosition("src\\Modify\\KvObjSetAsBehavior", "KvObjSetAsBehavior::canExecute", 113);
  return false;
}
