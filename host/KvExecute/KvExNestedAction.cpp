/*
 * Gathers the undo actions that inner actions record while a nested action runs, and replays them
 * as one group. Everything is replayed last to first, so each undo meets the state its own change
 * left behind. The group is a nested action too: running it collects the inverse undos in its own
 * invoker, which lets undo and redo alternate through the same code. The byte counts and labels
 * shown for a group are built from its members.
 */
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>

#include <kestrelmodel/host/KvExecute/KvExMemory.h>
#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

void KvExNestedInvoker::record(RTAutoPtr<KvExAction> undo) {
  if (undo) undos_.push_back(undo);
}

std::vector<RTAutoPtr<KvExAction>> KvExNestedInvoker::take() {
  std::vector<RTAutoPtr<KvExAction>> v;
  v.swap(undos_);
  return v;
}

bool KvExNestedInvoker::undoAll() {
  // What the undo actions record in turn is of no use: capture and drop it.
  std::vector<RTAutoPtr<KvExAction>> undos = take();
  // Declared after the list and pushed before the loop, so whatever these runs record lands here
  // and dies with this function.
  KvExNestedInvoker discard;
  auto& tm = KvExTransactionMgr::the();
  tm.pushCapture(&discard);
  bool ok = true;
  // The call stands before `ok`, so a failed undo does not keep the earlier ones from running; a
  // single failure still makes the result false.
  for (size_t i = undos.size(); i-- > 0;) ok = undos[i]->execute() && ok;
  tm.popCapture();
  return ok;
}

KvExNestedAction::~KvExNestedAction() = default;

RTAutoPtr<KvExAction> KvExNestedAction::createUndoAction() {
  auto* undo = new KvExNestedUndoAction(object());
  undo->setObserverData(observerDataForUndoAction());
  // The caller gets the undo only as a KvExAction; this pointer keeps the derived type, through
  // which setUndos can be reached.
  pendingUndo_ = undo;
  return RTAutoPtr<KvExAction>(undo);
}

RTAutoPtr<ApiObjObserverData> KvExNestedAction::observerDataForUndoAction() const { return RTAutoPtr<ApiObjObserverData>(); }

KvExNestedUndoAction::~KvExNestedUndoAction() = default;

bool KvExNestedUndoAction::act() {
  // Runs inside this action's own invoker (the framework captures for it),
  // so the undo actions' own undos become the redo of the whole group.
  for (size_t i = undos_.size(); i-- > 0;)
    if (!undos_[i]->execute()) return false;
  return true;
}

RTAutoPtr<ApiObjObserverData> KvExNestedUndoAction::observerData() const {
  return observerData_ ? RTAutoPtr<ApiObjObserverData>(observerData_->clone()) : RTAutoPtr<ApiObjObserverData>();
}

namespace {
size_t undosBytes(const std::vector<RTAutoPtr<KvExAction>>& undos) {
  // The vector's block is counted at its capacity, not its size; a vector that never allocated has
  // no block to measure.
  size_t n = undos.capacity() ? kvExBlockBytes(undos.data()) : 0;
  for (const auto& u : undos)
    if (u.owns()) n += u->historyBytes();
  return n;
}
}  // namespace

size_t KvExNestedInvoker::heapBytes() const { return undosBytes(undos_); }

size_t KvExNestedAction::historyBytes() const { return KvExAction::historyBytes() + invoker_.heapBytes(); }

size_t KvExNestedUndoAction::historyBytes() const {
  return KvExNestedAction::historyBytes() + undosBytes(undos_) + kvExObjectBytes(observerData_.get());
}

std::string KvExNestedUndoAction::historyLabel(bool redoing) const {
  // Undoing changes A, B runs their undos B first, so the redo list reads B, A and the first
  // change sits at its end. With three entries and `redoing`, i = 0 reads index 2. Members without
  // a label are passed over.
  for (size_t i = 0; i < undos_.size(); ++i) {
    std::string label = undos_[redoing ? undos_.size() - 1 - i : i]->historyLabel(redoing);
    if (!label.empty()) return label;
  }
  return {};
}
