// Runs an application nested action on a model object inside the framework's
// delete-alerting run, deleting nothing: the alerting action computes what it
// alerts about, alerts, and then calls deleteAlertingActionSpecificAct, the one
// place where the nested action acts (for the object's id). What that act runs
// through the framework is recorded by this action and undone as one step.
// Observer data, per-observer notification and the observer execution mode
// (asked at every run, as for KvObjExecuteAppActionBase) are the nested
// action's; a creating nested action gives its object the behaviour of its
// behaviorTag. No aspect actions. See docs/application-actions.md.
//
// The nested action stays the caller's and must outlive this action and its
// copies; the object must outlive the action. Not synchronised.
#ifndef KV_SRC_MODIFY_KVOBJEXECUTENESTEDAPPACTION_H
#define KV_SRC_MODIFY_KVOBJEXECUTENESTEDAPPACTION_H

#include <kestrelmodel/host/ApiBaseKv/ApiBaseNestedAction.h>
#include <kestrelmodel/host/DbActions/DbObjDeleteAlertingAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjExecuteNestedAppAction : public DbObjDeleteAlertingAction {
 public:
  // `nestedAction` is not owned and may be null (the run then fails with a
  // report).
  KvObjExecuteNestedAppAction(KvObj& object, ApiBaseNestedAction* nestedAction);
  // Copies the alerting action (with an empty invoker of its own) and each
  // executer; refers to the same nested action.
  KvObjExecuteNestedAppAction(const KvObjExecuteNestedAppAction& other);
  // Leaves the nested action alone.
  ~KvObjExecuteNestedAppAction() override;

  // The nested action's executeOneObserver for the object's id and
  // `observer`; its answer. True, telling no one, without a nested action.
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  // The framework's empty list: no aspect actions.
  KvExAspectActionList& aspectActionTypeList() const override;
  // Mode 0 the immediate, 1 the ignoring, 2 the delaying executer of this
  // action; any other mode the immediate one, with one
  // "APIFUNCKV_UNKNOWN_OBSERVER_MODE" report per call. Never null.
  KvExObserverBaseExecuter* nestedObserversExecuter() override;
  // The nested action's observer data for the object's id, as it comes; empty
  // without a nested action.
  RTAutoPtr<ApiObjObserverData> observerData() const override;
  // For a creating nested action, the behaviour manager's behaviour for its
  // behaviorTag; otherwise the framework's default (behaviorTag not asked).
  const KvExNodeBehavior* getBehavior() const override;
  // The nested action's act for the object's id; its answer. Without a nested
  // action: false, with an "APIFUNCKV_NULL_APP_ACTION" report.
  bool deleteAlertingActionSpecificAct() override;

 private:
  ApiBaseNestedAction* action() const { return nestedAction_; }
  ApiId objectId() const;

  // All three live as long as the action, whichever one is used.
  KvExObserverDelayingExecuter delaying_;
  KvExObserverIgnoringExecuter ignoring_;
  KvExObserverImmediateExecuter immediate_;
  ApiBaseNestedAction* nestedAction_;  // not owned
};

#endif
