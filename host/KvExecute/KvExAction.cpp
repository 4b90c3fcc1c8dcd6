#include <kestrelmodel/host/KvExecute/KvExAction.h>

#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExNodeBehavior.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

KvExAction::KvExAction(DbObj& object) : object_(&object) {}

KvExAction::KvExAction(const KvExAction& other) : DbAction(other), object_(other.object_), aspectData_(other.aspectData_) {}

KvExAction::~KvExAction() = default;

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

}  // namespace

bool KvExAction::execute() {
  auto& tm = KvExTransactionMgr::the();
  if (!canExecute()) return false;
  Running running;
  if (!preExecute()) return false;

  RTAutoPtr<KvExAction> undo = createUndoAction();
  KvExNestedInvoker* invoker = nestedInvoker();
  // Only an action with an invoker can be a nested one: the others (most
  // actions, run by the million when a file is read) skip the cast.
  auto* nested = invoker ? dynamic_cast<KvExNestedAction*>(this) : nullptr;
  KvExNestedUndoAction* pending = nested ? nested->pendingUndo_ : nullptr;
  if (nested) nested->pendingUndo_ = nullptr;
  if (pending && pending != undo.get()) pending = nullptr;  // not the undo this run made

  // What act and the aspect actions run belongs to this action: for a nested
  // action it goes into the invoker, to be undone with it.
  if (invoker) tm.pushCapture(invoker);
  bool ok = act();
  bool aspectFailed = false;
  std::vector<KvExAspectAction*> acted;
  if (ok) {
    for (KvExAspectAction* a : aspectActionTypeList().actions()) {
      if (!a->shouldExecute()) continue;
      a->current_ = this;
      bool aok = a->act();
      a->current_ = nullptr;
      // While a failed action is taken back, nothing may fail the taking back.
      if (!aok && !KvExObserverMgr::the().isTakingBack()) {
        ok = false;
        aspectFailed = true;
        break;
      }
      acted.push_back(a);
    }
  }
  if (invoker) tm.popCapture();
  if (!ok) {
    for (size_t i = acted.size(); i-- > 0;) acted[i]->executeFailureUndo(0, *this, undo ? *undo : *this);
    // A failing act leaves its object as it was: only what ran inside it is
    // undone. The framework's own nested undo is still empty here.
    RTAutoPtr<KvExAction> none;
    takeBack(aspectFailed && !pending ? undo : none, invoker, false);
    return false;
  }
  // What ran inside goes into the nested undo; when the action made an undo
  // of its own kind, both are kept: its own undo first, then the inner ones.
  if (invoker && !invoker->isEmpty()) {
    if (pending) {
      pending->setUndos(invoker->take());
    } else {
      auto* group = new KvExNestedUndoAction(object());
      std::vector<RTAutoPtr<KvExAction>> undos = invoker->take();
      if (undo) undos.push_back(undo);
      group->setUndos(std::move(undos));
      undo = RTAutoPtr<KvExAction>(group);
    }
  } else if (pending) {
    // Nothing ran inside: the framework's nested undo would undo nothing.
    undo.reset();
  }

  // A behaviour the framework sets here is undone with the action: the undo
  // puts the earlier behaviour back after the action's own undo ran.
  if (const KvExNodeBehavior* b = getBehavior()) {
    const KvExNodeBehavior* before = object().getBehavior();
    if (before->tag() != b->tag()) {
      object().setBehavior(b);
      auto* group = new KvExNestedUndoAction(object());
      std::vector<RTAutoPtr<KvExAction>> undos;
      undos.push_back(RTAutoPtr<KvExAction>(new KvExSetNodeBehavior(object(), before->tag())));
      if (undo) undos.push_back(undo);
      group->setUndos(std::move(undos));
      undo = RTAutoPtr<KvExAction>(group);
    }
  }

  KvExObserverBaseExecuter* executer = nestedObserversExecuter();
  if (executer && !executer->execute(*this)) {
    takeBack(undo, nullptr, true);
    return false;
  }

  if (!postExecute()) {
    takeBack(undo, nullptr, true);
    return false;
  }
  if (undo && shouldInsertUndoAction()) tm.record(undo);
  return true;
}

bool KvExSetNodeBehavior::act() { return KvExNodeBehaviorMgr::the().setNodeBehavior(tag_, object()); }

RTAutoPtr<KvExAction> KvExSetNodeBehavior::createUndoAction() {
  return RTAutoPtr<KvExAction>(new KvExSetNodeBehavior(object(), object().getBehavior()->tag()));
}
