// Runs one pseudo action on a model object: the pseudo action changes the
// object by its own act, called directly, and the framework sees two
// notifications around it, each a KvObjExecuteAppPseudoActionObserver run
// with its undo:
//   before act   tells with ApiPseudoDefaultUndoAction(U)  undo tells with U
//   after act    tells with a clone C of the pseudo action undo tells with
//                                                          ApiPseudoDefaultUndoAction(C)
// where U is the pseudo action's undoActionForObserver. Without a U the first
// notification tells no one and the second has no undo. Nothing is taken back
// here when a step fails. See docs/application-actions.md.
//
// Not a framework action: build it and call execute. The pseudo action and
// the object stay the caller's and must outlive execute; every pseudo action
// execute makes (U, C and the default undo actions) is handed to an observer
// action or deleted before execute returns, and what the framework keeps are
// the observer actions' undo actions, which own clones of their own. Not
// synchronised.
#ifndef KV_SRC_MODIFY_KVOBJEXECUTEAPPPSEUDOACTION_H
#define KV_SRC_MODIFY_KVOBJEXECUTEAPPPSEUDOACTION_H

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoAction.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjExecuteAppPseudoAction {
 public:
  // Keeps both; neither is owned. `pseudoAction` may be null (execute then
  // fails with a report).
  KvObjExecuteAppPseudoAction(KvObj& object, ApiPseudoAction* pseudoAction);
  // Refers to the same object and pseudo action.
  KvObjExecuteAppPseudoAction(const KvObjExecuteAppPseudoAction& other);
  KvObjExecuteAppPseudoAction& operator=(const KvObjExecuteAppPseudoAction&) = delete;
  // Deletes nothing.
  virtual ~KvObjExecuteAppPseudoAction();

  // The first notification, the pseudo action's act for the object's id, the
  // second notification; true when all three succeeded. False, going no
  // further, when the first notification fails (the pseudo action has not
  // acted), when act fails (the first notification stays with the framework)
  // or when the second notification fails. Also false, doing nothing, with an
  // "APIFUNCKV_NULL_PSEUDO_ACTION" report when there is no pseudo action, and
  // with an "APIFUNCKV_PSEUDO_ACTION_NOT_CLONED" report when the pseudo action's
  // clone is empty (nothing could stand for it with observers).
  bool execute();

 private:
  KvObj& object_;
  ApiPseudoAction* pseudoAction_;  // not owned
};

#endif
