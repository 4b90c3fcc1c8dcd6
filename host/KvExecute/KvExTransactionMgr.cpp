#include <kestrelmodel/host/KvExecute/KvExTransactionMgr.h>

#include <kestrelmodel/host/Database/DbDatabaseMgr.h>
#include <kestrelmodel/host/KvExecute/KvExNestedAction.h>
#include <kestrelmodel/host/KvExecute/KvExObserverMgr.h>

KvExTransactionMgr& KvExTransactionMgr::the() {
  // Never destroyed: databases closing at exit still call its hook.
  static auto* m = new KvExTransactionMgr;
  return *m;
}

KvExTransactionMgr::KvExTransactionMgr() {
  // Undo actions refer to nodes by address: none may outlive its database.
  DbDatabaseMgr::addCloseHook([this](DbDatabase&) { clear(); });
}

void KvExTransactionMgr::begin(const std::string& label) {
  if (depth_++ == 0) {
    open_ = Step{};
    if (!label.empty()) open_.label = std::make_shared<const std::string>(label);
  }
}

bool KvExTransactionMgr::commit() {
  if (depth_ == 0) return false;
  if (--depth_ > 0) return true;
  if (!open_.empty()) {
    undo_.push_back(std::move(open_));
    redo_.clear();
  }
  open_ = Step{};
  // Taken out first: a call may open and commit a transaction of its own.
  std::vector<std::function<void()>> calls;
  calls.swap(atCommit_);
  for (auto& fn : calls) fn();
  if (runningDepth_ == 0) KvExObserverMgr::the().flushQueued();
  return true;
}

void KvExTransactionMgr::callAtCommit(std::function<void()> fn) {
  if (depth_ > 0 && fn) atCommit_.push_back(std::move(fn));
}

bool KvExTransactionMgr::abort() {
  if (depth_ == 0) return false;
  depth_ = 0;
  atCommit_.clear();
  Step step = std::move(open_);
  open_ = Step{};
  KvExObserverMgr::the().dropQueued();
  // Take the transaction back; what the undo actions record is dropped.
  Step discard;
  bool wasReplaying = replaying_;
  Step* wasTarget = replayTarget_;
  replaying_ = true;
  replayTarget_ = &discard;
  bool ok = true;
  for (size_t i = step.size(); i-- > 0;) ok = step.at(i).execute() && ok;
  replayTarget_ = wasTarget;
  replaying_ = wasReplaying;
  if (runningDepth_ == 0) KvExObserverMgr::the().flushQueued();
  return ok;
}

bool KvExTransactionMgr::replay(Step& step, Step& out) {
  Step* wasTarget = replayTarget_;
  replayTarget_ = &out;
  size_t i = step.size();
  bool ok = true;
  while (i-- > 0)
    if (!step.at(i).execute()) { ok = false; break; }
  replayTarget_ = wasTarget;
  return ok;
}

namespace {
// Marks an undo or redo as running for as long as it lives.
struct Replaying {
  explicit Replaying(bool& flag) : flag_(flag) {
    flag_ = true;
    KvExObserverMgr::the().setUndoRedoRunning(true);
  }
  ~Replaying() {
    KvExObserverMgr::the().setUndoRedoRunning(false);
    flag_ = false;
  }
  bool& flag_;
};
}  // namespace

bool KvExTransactionMgr::undo() {
  if (!canUndo()) return false;
  Step step = std::move(undo_.back());
  undo_.pop_back();
  Step redoStep;
  redoStep.label = step.label;
  bool ok;
  {
    Replaying r(replaying_);
    ok = replay(step, redoStep);
    if (!ok) {
      // Put back what was undone; the step stays to be undone later.
      Step discard;
      replay(redoStep, discard);
    }
  }
  if (ok) redo_.push_back(std::move(redoStep));
  else undo_.push_back(std::move(step));
  KvExObserverMgr::the().flushQueued();
  return ok;
}

bool KvExTransactionMgr::redo() {
  if (!canRedo()) return false;
  Step step = std::move(redo_.back());
  redo_.pop_back();
  Step undoStep;
  undoStep.label = step.label;
  bool ok;
  {
    Replaying r(replaying_);
    ok = replay(step, undoStep);
    if (!ok) {
      Step discard;
      replay(undoStep, discard);
    }
  }
  if (ok) undo_.push_back(std::move(undoStep));
  else redo_.push_back(std::move(step));
  KvExObserverMgr::the().flushQueued();
  return ok;
}

void KvExTransactionMgr::clear() {
  undo_.clear();
  redo_.clear();
  open_.first.reset();
  open_.rest.clear();
  atCommit_.clear();
}

void KvExTransactionMgr::record(RTAutoPtr<KvExAction> undo) {
  if (!undo || dynamic_cast<KvExNullAction*>(undo.get())) return;
  if (!captures_.empty()) { captures_.back()->record(undo); return; }
  if (replayTarget_) { replayTarget_->add(undo); return; }
  if (depth_ > 0) { open_.add(undo); return; }
  undo_.emplace_back();
  undo_.back().add(undo);
  redo_.clear();
}

void KvExTransactionMgr::leaveAction() {
  if (--runningDepth_ == 0 && depth_ == 0 && !replaying_) KvExObserverMgr::the().flushQueued();
}
