// KvExAction: an undoable change to one database object, run by execute()
// through the framework's protocol (docs/host-framework.md, "The execute
// protocol"):
//
//   1. canExecute            false: stop, nothing done
//   2. preExecute            false: stop, nothing done
//   3. createUndoAction      asked before act, so it sees the old state
//   4. act                   false: take back (see below), fail
//   5. aspect actions of aspectActionTypeList, each seeing aspectDataList()
//                            one false: take back, fail
//      (a nested action's invoker records what steps 4 and 5 run; a nested
//      undo that got nothing to undo is dropped)
//   6. getBehavior           non-null: the object gets that behaviour (and
//                            the undo gives the earlier one back)
//   7. observers, through the executer nestedObserversExecuter returns
//                            (immediate executer: one observer answering false
//                            takes back and fails)
//   8. postExecute           false: take back, fail
//   9. the undo action goes to the transaction manager (unless empty or
//      shouldInsertUndoAction is false): into the nested action running this
//      one, else the undo or redo step being built, else the open
//      transaction, else a step of its own
//
// An action that only reads (isDatabaseModifyingAction false) is asked for
// no undo (step 3) and no behaviour (step 6), and is told to no observer
// (step 7): nothing can refuse it and it records nothing of its own.
//
// "Take back" undoes what actions run inside this one recorded (nested
// actions), then runs the undo action from step 3 (not recorded anywhere) —
// except when act itself failed: a failing act leaves its object as it was.
// The aspect actions that had acted get their executeFailureUndo. While an
// action is taken back, observers are told only if they heard of the change,
// and neither observers nor aspect actions can refuse. A failed run leaves no
// undo step behind.
//
// Actions refer to their object and never own it. They usually live on the
// stack for one run; undo actions live on the heap, owned by whoever holds
// their RTAutoPtr (the transaction manager, once recorded).
#ifndef KV_HOST_KVEXECUTE_KVEXACTION_H
#define KV_HOST_KVEXECUTE_KVEXACTION_H

#include <kestrelmodel/host/KvHostExport.h>

#include <cstdint>
#include <vector>

#include <kestrelmodel/host/ApiBaseKv/ApiObjBehaviorTag.h>
#include <kestrelmodel/host/ApiBaseKv/ApiObjObserverData.h>
#include <kestrelmodel/host/Database/DbObj.h>
#include <kestrelmodel/host/Database/DbAction.h>
#include <kestrelmodel/host/KvExecute/KvExAspectAction.h>
#include <kestrelmodel/host/RT/RTAutoPtr.h>

class KvExAspectAction;
class KvExNestedInvoker;
class KvExNodeBehavior;
class KvExObserverBaseExecuter;

class KVHOST_API KvExAction : public DbAction {
 public:
  explicit KvExAction(DbObj& object) : object_(&object) {}
  // Copies the object reference and the aspect data list.
  KvExAction(const KvExAction& other);
  KvExAction& operator=(const KvExAction&) = delete;
  ~KvExAction() override = default;

  // Runs the protocol above; true when every step succeeded.
  bool execute();

  DbObj& object() const { return *object_; }
  // Points the action at another object (readers are re-pointed per object).
  void setObject(DbObj& object) { object_ = &object; }
  KvExAspectActionDataList& aspectDataList() { return aspectData_; }
  const KvExAspectActionDataList& aspectDataList() const { return aspectData_; }

  // --- Operations the protocol calls; derived actions override them. ---

  // Tells one observer of this action; false is a refusal. The default calls
  // the observer's objModified with the object's id and observerData().
  virtual bool executeOneObserver(ApiBaseObserverAct* observer);
  // False for actions that only read: no undo, no behaviour, no observers.
  virtual bool isDatabaseModifyingAction() const { return true; }
  virtual bool act() = 0;
  // The list whose aspect actions run after act. Default: the empty list.
  virtual KvExAspectActionList& aspectActionTypeList() const;
  // The action that undoes this one, asked before act; empty: no undo.
  virtual RTAutoPtr<KvExAction> createUndoAction();
  // Records actions run inside this one (nested actions); null for others.
  virtual KvExNestedInvoker* nestedInvoker() { return nullptr; }
  // How observers are told of this action. Default: the framework's
  // immediate executer.
  virtual KvExObserverBaseExecuter* nestedObserversExecuter();
  // Observer data for this action's change, owned by the caller; may be empty.
  virtual RTAutoPtr<ApiObjObserverData> observerData() const;
  // The behaviour the object is to have after act; null (the default) leaves
  // the object's behaviour as act left it.
  virtual const KvExNodeBehavior* getBehavior() const { return nullptr; }
  virtual bool preExecute() { return true; }
  virtual bool postExecute() { return true; }
  virtual bool canExecute() { return true; }
  virtual bool shouldInsertUndoAction() const { return true; }

  // --- Asked of undo actions kept in an undo history. ---

  // True when this undo action changes nothing but its own object (its
  // data, name or behaviour; owning no node): then, on an object whose
  // creation the same step takes back, it has nothing to undo (the object
  // goes with the step's undo and comes back as it is with its redo), and
  // the framework drops it. Default: false.
  virtual bool changesOnlyItsObject() const { return false; }
  // True when the undo action this one makes changes nothing but this
  // action's object (it answers changesOnlyItsObject, or it is a
  // KvExNullAction) and postExecute never refuses. Then, where such an undo
  // would be dropped (KvExTransactionMgr::dropsChangesOnlyTo) and nothing is
  // registered that could refuse the run (no aspect action in its list, no
  // observer), the framework asks for no undo at all. Default: false.
  virtual bool undoChangesOnlyItsObject() const { return false; }
  // True when, where no one could hear or refuse the change and its undo
  // would be dropped (kvExUnheardChangeTo, an empty aspect list), act alone
  // has the whole run's outcome: execute then only acts. Default: false.
  virtual bool actsAloneWhereUnheard() const { return false; }

  // The heap bytes this action keeps: its own block and what it alone holds
  // (an owned copy of aspect data, a text no one else shares). The default
  // counts the action's block and its aspect data list.
  virtual size_t historyBytes() const;
  // The label of a user step that was given none, asked of the action that
  // stands for the step's first change: its first undo action while the step
  // is done (`redoing` false), its last redo action while the step is undone
  // (`redoing` true). Either way it says what the step did ("rename 2.1 to
  // Bolt"). Empty (the default): the history names the object ("change 2.1").
  virtual std::string historyLabel(bool redoing) const;

 protected:
  // False while observers are being told of an undo or a redo: actions that
  // change the database must not run from inside such a notification.
  bool isExecutionEnabledByObserverManager() const;
  // What execute does for an action whose protocol operations are the
  // framework's own (they answer true and ask for nothing: no undo, no
  // aspect actions, no behaviour, no observers told) and whose inner
  // actions record into `invoker`: it counts as running, act runs capturing
  // into `invoker`, what was recorded there is taken back when act fails
  // and recorded as this run's undo when it succeeds. Without the calls
  // that would only answer what is known. The caller answers for canExecute.
  bool executeFixedProtocol(KvExNestedInvoker& invoker);

 private:
  // The phases of execute, in order; Run is what they share.
  struct Run;
  // True when the run's undo would be dropped and nothing could refuse the
  // run (see undoChangesOnlyItsObject).
  bool undoNotNeeded();
  void undoFirst(Run& run);
  bool actCapturing(Run& run);
  bool runAspectActions(Run& run, const std::vector<KvExAspectAction*>& actions);
  void takeBackFailedAct(Run& run);
  void gatherInnerUndos(Run& run);
  void giveBehavior(Run& run, const KvExNodeBehavior* behavior);
  bool tellObservers(Run& run);
  void recordUndo(Run& run);

  friend class KvExNestedAction;
  friend class KvExNullAction;
  friend class KvExTransactionMgr;
  // What the action is, for the framework's hot paths (no casts there).
  static constexpr uint8_t kNestedKind = 1;  // a KvExNestedAction
  static constexpr uint8_t kNullKind = 2;    // a KvExNullAction: stands for nothing to undo

  DbObj* object_;  // not owned
  uint8_t kind_ = 0;
  KvExAspectActionDataList aspectData_;
};

// An action that does nothing and has no undo.
class KVHOST_API KvExNullAction : public KvExAction {
 public:
  explicit KvExNullAction(DbObj& object) : KvExAction(object) { kind_ |= kNullKind; }
  KvExNullAction(const KvExNullAction&) = default;
  bool act() override { return true; }
  bool isDatabaseModifyingAction() const override { return false; }
};

// Gives its object a behaviour; its undo gives back the behaviour the object
// had. The framework uses it to undo behaviours set in step 6; the behaviour
// switches of model objects use it to put back the behaviour of a node made
// in the open transaction.
class KVHOST_API KvExSetNodeBehavior : public KvExAction {
 public:
  // The behaviour of `tag` (KvExNodeBehaviorMgr::getBehavior).
  KvExSetNodeBehavior(DbObj& object, ApiObjBehaviorTag tag);
  // `behavior` is one of KvExNodeBehaviorMgr's.
  KvExSetNodeBehavior(DbObj& object, const KvExNodeBehavior& behavior) : KvExAction(object), behavior_(&behavior) {}
  bool act() override;
  RTAutoPtr<KvExAction> createUndoAction() override;
  bool changesOnlyItsObject() const override { return true; }
  bool undoChangesOnlyItsObject() const override { return true; }
  ApiObjBehaviorTag tag() const;
  const KvExNodeBehavior& behavior() const { return *behavior_; }

 private:
  const KvExNodeBehavior* behavior_;
};

// Runs an action handed around as a DbAction (every one is a KvExAction);
// false for an empty pointer.
inline bool dbActionExecute(DbAction* action) {
  auto* a = dynamic_cast<KvExAction*>(action);
  return a && a->execute();
}

#endif
