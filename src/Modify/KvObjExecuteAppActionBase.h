// The framework action that runs a plain application action (ApiAction) on a
// model object: act, observer data, per-observer notification and undo are
// the application action's, each asked for the object's identifier taken
// afresh at the call; how observers are told follows the application
// action's nestedObserversExecutionMode, asked at every run. The action has
// no aspect actions. Subclasses say where the application action comes from
// (action): KvObjExecuteAppAction refers to one the caller keeps,
// KvObjUndoAppAction owns the undo action an application action produced.
// See docs/application-actions.md.
//
// The object must outlive the action. Not synchronised: one thread at a time.
#ifndef KV_SRC_MODIFY_KVOBJEXECUTEAPPACTIONBASE_H
#define KV_SRC_MODIFY_KVOBJEXECUTEAPPACTIONBASE_H

#include <kestrelmodel/host/ApiBaseKv/ApiAction.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjExecuteAppActionBase : public KvExAction {
 public:
  explicit KvObjExecuteAppActionBase(KvObj& object);
  // Copies the object reference and each executer.
  KvObjExecuteAppActionBase(const KvObjExecuteAppActionBase& other);
  ~KvObjExecuteAppActionBase() override;

  // The application action's executeOneObserver for the object's id and
  // `observer`; its answer. True, telling no one, without an application action.
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  // The application action's act for the object's id; its answer. Without an
  // application action: false, with an "APIFUNCKV_NULL_APP_ACTION" report.
  bool act() override;
  // The framework's empty list: no aspect actions.
  KvExAspectActionList& aspectActionTypeList() const override;
  // A new KvObjUndoAppAction on the same object owning the application
  // action's undo (asked for the object's id); empty when the application
  // action has none (or there is no application action).
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Mode 0 the immediate, 1 the ignoring, 2 the delaying executer of this
  // action; any other mode the immediate one, with one
  // "APIFUNCKV_UNKNOWN_OBSERVER_MODE" report per call. Never null.
  KvExObserverBaseExecuter* nestedObserversExecuter() override;
  // The application action's observer data for the object's id, as it comes;
  // empty without an application action.
  RTAutoPtr<ApiObjObserverData> observerData() const override;

 protected:
  // The application action, reached at every call; may be null.
  virtual ApiAction* action() const = 0;
  KvObj& kvObj() const;

 private:
  ApiId objectId() const;

  // All three live as long as the action, whichever one is used.
  KvExObserverDelayingExecuter delaying_;
  KvExObserverIgnoringExecuter ignoring_;
  KvExObserverImmediateExecuter immediate_;
};

#endif
