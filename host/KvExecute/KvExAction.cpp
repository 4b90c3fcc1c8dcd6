#include <kestrelmodel/host/KvExecute/KvExAction.h>

#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

KvExAction::KvExAction(const KvExAction& other)
    : DbAction(other), object_(other.object_), kind_(other.kind_), aspectData_(other.aspectData_) {}

bool KvExAction::executeOneObserver(ApiBaseObserverAct* observer) {
  RTAutoPtr<ApiObjObserverData> data = observerData();
  return observer->objModified(object().apiId(), data.get());
}

KvExAspectActionList& KvExAction::aspectActionTypeList() const { return KvExAspectActionsMap::the().emptyList; }

RTAutoPtr<KvExAction> KvExAction::createUndoAction() { return RTAutoPtr<KvExAction>(); }

KvExObserverBaseExecuter* KvExAction::nestedObserversExecuter() {
  static KvExObserverImmediateExecuter immediate;
  return &immediate;
}

RTAutoPtr<ApiObjObserverData> KvExAction::observerData() const { return RTAutoPtr<ApiObjObserverData>(); }

size_t KvExAction::historyBytes() const { return kvExObjectBytes(this) + aspectData_.heapBytes(); }

std::string KvExAction::historyLabel(bool) const { return {}; }

bool KvExAction::isExecutionEnabledByObserverManager() const { return KvExObserverMgr::the().isExecutionEnabled(); }

namespace {

// Counts the action as running for as long as it lives.
struct Running {
  Running() { KvExTransactionMgr::the().enterAction(); }
  ~Running() { KvExTransactionMgr::the().leaveAction(); }
};

// Undoes what a failed run did: what actions inside it recorded, then its own
// undo action (empty when act itself failed: a failing act leaves the object
// as it was, and running the undo then could do harm, as deleting a node).
// What those undo actions record in turn is dropped. The actions run inside
// told their observers themselves, so their undoing is told as usual; the
// run's own undo is told only when observers heard of the run.
void takeBack(RTAutoPtr<KvExAction>& undo, KvExNestedInvoker* invoker, bool observersTold) {
  auto& tm = KvExTransactionMgr::the();
  auto& om = KvExObserverMgr::the();
  om.beginTakeBack();
  if (invoker) invoker->undoAll();
  if (undo) {
    if (!observersTold) om.silence();
    KvExNestedInvoker discard;
    tm.pushCapture(&discard);
    undo->execute();
    tm.popCapture();
    if (!observersTold) om.unsilence();
  }
  om.endTakeBack();
}

// While it lives, what actions record goes into a nested action's invoker
// (none: where it would go anyway).
struct Capturing {
  explicit Capturing(KvExNestedInvoker* invoker) : invoker_(invoker) {
    if (invoker_) KvExTransactionMgr::the().pushCapture(invoker_);
  }
  ~Capturing() {
    if (invoker_) KvExTransactionMgr::the().popCapture();
  }
  KvExNestedInvoker* invoker_;
};

}  // namespace

// What the phases of one execute share.
struct KvExAction::Run {
  bool modifies = true;                     // isDatabaseModifyingAction, asked once
  RTAutoPtr<KvExAction> undo;               // the undo action, as it grows
  KvExNestedInvoker* invoker = nullptr;     // a nested action's recorder
  KvExNestedUndoAction* pending = nullptr;  // the framework's nested undo made for this run
  std::vector<KvExAspectAction*> acted;     // aspect actions that acted, in order
  bool aspectFailed = false;
};

inline bool KvExAction::undoNotNeeded() {
  return KvExTransactionMgr::the().dropsChangesOnlyTo(object()) && !KvExObserverMgr::the().hasObservers() &&
         undoChangesOnlyItsObject() && aspectActionTypeList().isEmpty();
}

inline void KvExAction::undoFirst(Run& run) {
  // Asked before act, so that the undo sees the state before the change. An
  // action that only reads has nothing of its own to undo.
  // An undo that would be dropped, of a run nothing registered can refuse,
  // is not even made (a new object's name, description, id, approval).
  if (run.modifies && !undoNotNeeded()) run.undo = createUndoAction();
  run.invoker = nestedInvoker();
  if (run.invoker && (kind_ & kNestedKind)) {
    auto* nested = static_cast<KvExNestedAction*>(this);
    run.pending = nested->pendingUndo_;
    nested->pendingUndo_ = nullptr;
    if (run.pending && run.pending != run.undo.get()) run.pending = nullptr;  // not the undo this run made
  }
}

inline bool KvExAction::actCapturing(Run& run) {
  Capturing into(run.invoker);
  return act();
}

bool KvExAction::runAspectActions(Run& run, const std::vector<KvExAspectAction*>& actions) {
  Capturing into(run.invoker);
  for (KvExAspectAction* a : actions) {
    if (!a->shouldExecute()) continue;
    a->current_ = this;
    bool ok = a->act();
    a->current_ = nullptr;
    // While a failed action is taken back, nothing may fail the taking back.
    if (!ok && !KvExObserverMgr::the().isTakingBack()) {
      run.aspectFailed = true;
      return false;
    }
    run.acted.push_back(a);
  }
  return true;
}

void KvExAction::takeBackFailedAct(Run& run) {
  for (size_t i = run.acted.size(); i-- > 0;)
    run.acted[i]->executeFailureUndo(0, *this, run.undo ? *run.undo : *this);
  // A failing act leaves its object as it was: only what ran inside it is
  // undone. The framework's own nested undo is still empty here.
  RTAutoPtr<KvExAction> none;
  takeBack(run.aspectFailed && !run.pending ? run.undo : none, run.invoker, false);
}

void KvExAction::gatherInnerUndos(Run& run) {
  // What ran inside goes into the nested undo; when the action made an undo
  // of its own kind, both are kept: its own undo first, then the inner ones.
  if (run.invoker && !run.invoker->isEmpty()) {
    if (run.pending) {
      run.pending->setUndos(run.invoker->take());
    } else {
      auto* group = new KvExNestedUndoAction(object());
      std::vector<RTAutoPtr<KvExAction>> undos = run.invoker->take();
      if (run.undo) undos.push_back(run.undo);
      group->setUndos(std::move(undos));
      run.undo = RTAutoPtr<KvExAction>(group);
    }
  } else if (run.pending) {
    // Nothing ran inside: the framework's nested undo would undo nothing.
    run.undo.reset();
  }
}

void KvExAction::giveBehavior(Run& run, const KvExNodeBehavior* b) {
  // A behaviour the framework sets here is undone with the action: the undo
  // puts the earlier behaviour back after the action's own undo ran.
  const KvExNodeBehavior* before = object().getBehavior();
  if (before->tag() == b->tag()) return;
  object().setBehavior(b);
  auto* group = new KvExNestedUndoAction(object());
  std::vector<RTAutoPtr<KvExAction>> undos;
  undos.push_back(RTAutoPtr<KvExAction>(new KvExSetNodeBehavior(object(), *before)));
  if (run.undo) undos.push_back(run.undo);
  group->setUndos(std::move(undos));
  run.undo = RTAutoPtr<KvExAction>(group);
}

inline bool KvExAction::tellObservers(Run& run) {
  // An action that only reads changes nothing to tell of, nor to refuse.
  if (!run.modifies) return true;
  KvExObserverBaseExecuter* executer = nestedObserversExecuter();
  return !executer || executer->execute(*this);
}

void KvExAction::recordUndo(Run& run) {
  if (shouldInsertUndoAction()) KvExTransactionMgr::the().record(run.undo);
}

bool KvExAction::execute() {
  if (actsAloneWhereUnheard() && aspectActionTypeList().actions().empty() && kvExUnheardChangeTo(object()))
    return act();
  if (!canExecute()) return false;
  Running running;
  if (!preExecute()) return false;
  Run run;
  run.modifies = isDatabaseModifyingAction();
  undoFirst(run);
  // The common case in line: no aspect action, nothing run inside, no
  // behaviour to give, no undo to keep.
  if (!actCapturing(run)) {
    takeBackFailedAct(run);
    return false;
  }
  const std::vector<KvExAspectAction*>& aspects = aspectActionTypeList().actions();
  if (!aspects.empty() && !runAspectActions(run, aspects)) {
    takeBackFailedAct(run);
    return false;
  }
  if (run.invoker || run.pending) gatherInnerUndos(run);
  // An action that only reads gives no behaviour.
  if (run.modifies)
    if (const KvExNodeBehavior* b = getBehavior()) giveBehavior(run, b);
  if (!tellObservers(run) || !postExecute()) {
    takeBack(run.undo, nullptr, run.modifies);
    return false;
  }
  if (run.undo) recordUndo(run);
  return true;
}

bool KvExAction::executeFixedProtocol(KvExNestedInvoker& invoker) {
  Running running;
  Run run;
  run.invoker = &invoker;
  if (!actCapturing(run)) {
    takeBackFailedAct(run);
    return false;
  }
  if (!invoker.isEmpty()) {
    gatherInnerUndos(run);
    recordUndo(run);
  }
  return true;
}

KvExSetNodeBehavior::KvExSetNodeBehavior(DbObj& object, ApiObjBehaviorTag tag)
    : KvExAction(object), behavior_(&KvExNodeBehaviorMgr::the().getBehavior(tag)) {}

bool KvExSetNodeBehavior::act() {
  object().setBehavior(behavior_);
  return true;
}

RTAutoPtr<KvExAction> KvExSetNodeBehavior::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvExSetNodeBehavior(object(), *object().getBehavior()));
}

ApiObjBehaviorTag KvExSetNodeBehavior::tag() const { return behavior_->tag(); }
