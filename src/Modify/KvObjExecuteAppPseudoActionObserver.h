// The framework action through which the observers of a model object learn of
// a pseudo action. It changes nothing (act answers true); its observer data
// and per-observer notification are those of the pseudo action it owns
// (pseudoAction), and its undo is an observer action on a second pseudo
// action it owns (undoPseudoAction) with the two roles swapped: the undo of
// one on (P, U) is one on (clone of U, clone of P), and that one's undo is on
// (clone of clone of P, clone of clone of U). Observers are always told at
// once; the pseudo action's own mode is not asked. No aspect actions.
//
// With no pseudoAction (the notification before a pseudo action that has no
// undo for observers) it tells no one: executeOneObserver answers true and
// observerData is empty. With no undoPseudoAction it has no undo.
//
// Owns both pseudo actions from construction to destruction (the undo pseudo
// action is deleted first); a copy takes them away from its source, which
// then must not run. The object must outlive the action. Not synchronised.
#ifndef KV_SRC_MODIFY_KVOBJEXECUTEAPPPSEUDOACTIONOBSERVER_H
#define KV_SRC_MODIFY_KVOBJEXECUTEAPPPSEUDOACTIONOBSERVER_H

#include <kestrelmodel/host/ApiBaseKv/ApiPseudoAction.h>
#include <kestrelmodel/host/KvExecute/KvExAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/Export/KvExport.h>

class KvObj;

class KV_API KvObjExecuteAppPseudoActionObserver : public KvExAction {
 public:
  // Owns a clone of `pseudoAction` and that clone's undoActionForObserver;
  // `pseudoAction` stays the caller's. A null one gives an action that tells
  // no one and has no undo.
  KvObjExecuteAppPseudoActionObserver(KvObj& object, ApiPseudoAction* pseudoAction);
  // Takes both over with their owns flags; the arguments are released.
  KvObjExecuteAppPseudoActionObserver(KvObj& object, RTAutoPtr<ApiPseudoAction> pseudoAction,
                                      RTAutoPtr<ApiPseudoAction> undoPseudoAction);
  // Both pseudo actions pass from `other` to the copy.
  KvObjExecuteAppPseudoActionObserver(const KvObjExecuteAppPseudoActionObserver& other);
  ~KvObjExecuteAppPseudoActionObserver() override;

  // pseudoAction's executeOneObserver for the object's id and `observer`; its
  // answer. True, telling no one, without a pseudoAction.
  bool executeOneObserver(ApiBaseObserverAct* observer) override;
  // Changes nothing; true.
  bool act() override;
  // The framework's empty list: no aspect actions.
  KvExAspectActionList& aspectActionTypeList() const override;
  // A new observer action on the same object on (clone of undoPseudoAction,
  // clone of pseudoAction); empty without an undoPseudoAction.
  RTAutoPtr<KvExAction> createUndoAction() override;
  // Always this action's immediate executer.
  KvExObserverBaseExecuter* nestedObserversExecuter() override;
  // pseudoAction's observerData for the object's id, as it comes; empty
  // without a pseudoAction.
  RTAutoPtr<ApiObjObserverData> observerData() const override;

  // The pseudo action observers hear of, and the one standing for the undo;
  // either may be null.
  const ApiPseudoAction* pseudoAction() const { return pseudoAction_.get(); }
  const ApiPseudoAction* undoPseudoAction() const { return undoPseudoAction_.get(); }

 private:
  KvObj& kvObj() const;
  ApiId objectId() const;

  RTAutoPtr<ApiPseudoAction> pseudoAction_;      // owned
  RTAutoPtr<ApiPseudoAction> undoPseudoAction_;  // owned; empty: no undo
  KvExObserverImmediateExecuter immediate_;
};

#endif
