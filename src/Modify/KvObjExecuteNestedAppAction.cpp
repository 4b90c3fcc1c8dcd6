/*
 * Lets the delete-alerting run drive an application's nested action: each override forwards a
 * framework question to the nested action, adding the object's id where one is needed. Without a
 * nested action the questions get harmless defaults, and the failure comes only when the run
 * reaches deleteAlertingActionSpecificAct.
 */
#include <kestrelmodel/Modify/KvObjExecuteNestedAppAction.h>

#include <kestrelmodel/host/ApiBaseTools/ApiErrStream.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/Model/KvObj.h>
#include <kestrelmodel/Modify/KvObjAppObserverMode.h>

KvObjExecuteNestedAppAction::KvObjExecuteNestedAppAction(KvObj& object, ApiBaseNestedAction* nestedAction)
    : DbObjDeleteAlertingAction(object, false), nestedAction_(nestedAction) {}

KvObjExecuteNestedAppAction::KvObjExecuteNestedAppAction(const KvObjExecuteNestedAppAction& other)
    : DbObjDeleteAlertingAction(other),
      delaying_(other.delaying_),
      ignoring_(other.ignoring_),
      immediate_(other.immediate_),
      nestedAction_(other.nestedAction_) {}

KvObjExecuteNestedAppAction::~KvObjExecuteNestedAppAction() = default;

ApiId KvObjExecuteNestedAppAction::objectId() const {
  ApiId id;
  object().getApiId(id);
  return id;
}

bool KvObjExecuteNestedAppAction::executeOneObserver(ApiBaseObserverAct* observer) {
  ApiBaseNestedAction* a = action();
  return a ? a->executeOneObserver(objectId(), observer) : true;
}

KvExAspectActionList& KvObjExecuteNestedAppAction::aspectActionTypeList() const {
  return KvExAspectActionsMap::the().emptyList;
}

KvExObserverBaseExecuter* KvObjExecuteNestedAppAction::nestedObserversExecuter() {
  ApiBaseNestedAction* a = action();
  // Without a nested action there is no mode to ask for, so this path makes no report.
  if (!a) return &immediate_;
  // The mode is read on each call, so two calls can pick different executers; all three are
  // members, and the pointer must not outlive this action.
  return kvObjSelectObserverExecuter(a->nestedObserversExecutionMode(), immediate_, ignoring_, delaying_, __FILE__,
                                     "KvObjExecuteNestedAppAction::nestedObserversExecuter", __LINE__);
}

RTAutoPtr<ApiObjObserverData> KvObjExecuteNestedAppAction::observerData() const {
  ApiBaseNestedAction* a = action();
  return a ? a->observerData(objectId()) : RTAutoPtr<ApiObjObserverData>();
}

const KvExNodeBehavior* KvObjExecuteNestedAppAction::getBehavior() const {
  ApiBaseNestedAction* a = action();
  // The order of the test matters: behaviorTag is read only once isCreationAction has answered
  // true.
  if (a && a->isCreationAction()) return &KvExNodeBehaviorMgr::the().getBehavior(a->behaviorTag());
  return KvExAction::getBehavior();
}

bool KvObjExecuteNestedAppAction::deleteAlertingActionSpecificAct() {
  ApiBaseNestedAction* a = action();
  // A null nested action is noticed this late because the base alerts before it calls this method;
  // the alert has already gone out when false is returned.
  if (!a) {
    apiReport("APIFUNCKV_NULL_APP_ACTION", __FILE__, "KvObjExecuteNestedAppAction::deleteAlertingActionSpecificAct",
              __LINE__);
    return false;
  }
  return a->act(objectId());
}
